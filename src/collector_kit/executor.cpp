#include "collector_kit/executor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "logger/logger.h"
#include "utils/allocator.h"
#include "utils/clamp_int.h"
#include "utils/system_error.h"
#include "utils/unique_fd.h"

extern char** environ;

namespace corvane::kit {

namespace {

using Clock = std::chrono::steady_clock;

// A started child, leader of a process group of its own; killed and reaped
// on every path that doesn't reap it.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!reaped_) {
      kill();
      wait(0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }
  // Reaps the child; with WNOHANG only if it has exited.
  bool wait(int flags) {
    if (reaped_) return true;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status_, flags);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  }
  // The whole group goes, so helpers the tool started do not outlive it. The
  // group's number stays reserved while any member lives, even after the
  // leader is reaped.
  void kill() {
    ::kill(-pid_, SIGKILL);
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
};

utils::Error statusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return utils::Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return utils::Error::New("signal: " + utils::SignalText(WTERMSIG(status)));
  return utils::Error::New("unexpected wait status " + std::to_string(status));
}

// Milliseconds until `deadline`, rounded up so the wait never ends early.
int pollTimeout(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return utils::ClampToInt(left);
}

// Starts `program` with stdin on /dev/null and stdout/stderr on the pipes.
utils::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, utils::Pipe& out,
                           utils::Pipe& err) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  static char lang[] = "LANG=C";
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) envp.push_back(*e);
  envp.push_back(lang);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The tool must not inherit the exporter's blocked or ignored signals.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {-1, utils::SystemError("fork/exec " + program, rc)};
  return {pid, {}};
}

// The tool's output, read into one buffer sized from the last run of the
// same command while it has room, and into fixed pieces after that; joined
// once at the end only if it overflowed. Most runs of a command print about
// as much as the one before, so a scrape holds its output once instead of
// twice (pieces and joined text) and the block lands in the hole the last
// one left. One string grown by doubling would leave a trail of ever larger
// freed blocks (twice the output again) in memory the process keeps.
class OutputPieces {
 public:
  explicit OutputPieces(std::size_t expected) {
    if (expected > 0) first_.resize(expected + expected / 16 + 4096);
  }

  // One read of at most the free room; read(2)'s result.
  ssize_t readFrom(int fd) {
    char* at;
    std::size_t room;
    if (pieces_.empty() && firstUsed_ < first_.size()) {
      at = first_.data() + firstUsed_;
      room = first_.size() - firstUsed_;
    } else {
      if (pieces_.empty() || used_ == kPiece) {
        pieces_.push_back(std::make_unique_for_overwrite<char[]>(kPiece));
        used_ = 0;
      }
      at = pieces_.back().get() + used_;
      room = kPiece - used_;
    }
    ssize_t got = ::read(fd, at, room);
    if (got > 0) {
      (pieces_.empty() ? firstUsed_ : used_) += static_cast<std::size_t>(got);
      total_ += static_cast<std::size_t>(got);
    }
    return got;
  }

  std::size_t total() const { return total_; }

  std::string join() {
    if (pieces_.empty()) {
      first_.resize(firstUsed_);
      return std::move(first_);
    }
    std::string out;
    out.reserve(total_);
    out.append(first_.data(), firstUsed_);
    first_ = std::string();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      out.append(pieces_[i].get(), i + 1 == pieces_.size() ? used_ : kPiece);
      pieces_[i].reset();
    }
    pieces_.clear();
    return out;
  }

 private:
  static constexpr std::size_t kPiece = 256 * 1024;
  std::string first_;
  std::size_t firstUsed_ = 0;
  std::vector<std::unique_ptr<char[]>> pieces_;
  std::size_t used_ = 0;  // of the last piece
  std::size_t total_ = 0;
};

// What the last successful run of each command printed, in bytes.
class OutputSizes {
 public:
  // Larger outputs are read in pieces: one outsized run must not make every
  // later one set that much aside.
  static constexpr std::size_t kLimit = 16u << 20;

  std::size_t last(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = sizes_.find(key);
    return it == sizes_.end() ? 0 : it->second;
  }
  void record(const std::string& key, std::size_t size) {
    std::lock_guard lock(mu_);
    if (sizes_.size() < kCommands || sizes_.count(key)) sizes_[key] = size <= kLimit ? size : 0;
  }

 private:
  static constexpr std::size_t kCommands = 64;
  std::mutex mu_;
  std::map<std::string, std::size_t> sizes_;
};

OutputSizes& lastSizes() {
  static OutputSizes* sizes = new OutputSizes;  // run threads may outlive statics
  return *sizes;
}

// The start of standard error, however much the tool prints: a tool that
// floods it must still be read to the end, or it blocks on a full pipe.
class ErrorHead {
 public:
  // One read; read(2)'s result.
  ssize_t readFrom(int fd) {
    char buf[16384];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) text_.append(buf, std::min(static_cast<std::size_t>(got), kErrorTextLimit - text_.size()));
    return got;
  }
  // The text without its last line ends, ready for a log line.
  std::string take() {
    while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) text_.pop_back();
    return std::move(text_);
  }

 private:
  std::string text_;
};

// `errorText` gets the start of standard error whatever the outcome.
// `expected`: about how many bytes the tool will print; 0 if unknown.
utils::Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                               const RunDeadline& deadline, const RunSettings& settings, std::size_t expected,
                               std::string& errorText) {
  if (Clock::now() >= deadline.get()) return {{}, utils::Error::New("context deadline exceeded")};
  utils::Pipe out, err;
  int e = out.open();
  if (e == 0) e = err.open();
  if (e != 0) return {{}, utils::SystemError("pipe", e)};

  auto started = spawn(program, args, out, err);
  if (started.err) return {{}, started.err};
  Child child(started.value);
  out.write.reset();
  err.write.reset();
  utils::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));

  OutputPieces output(expected);
  ErrorHead errorHead;
  bool outOpen = true, errOpen = true, timedOut = false, tooLarge = false;
  while (outOpen || errOpen || !child.reaped()) {
    // Without a process descriptor (a kernel or a system call filter that
    // has none), exit is noticed by checking now and then; once it is, the
    // loop must look again whether anything is left to wait for, or it would
    // sleep on the deadline alone.
    if (!child.reaped() && pidfd.get() < 0 && child.wait(WNOHANG)) continue;
    int timeout = pollTimeout(deadline.get());
    if (timeout == 0) {
      timedOut = true;
      break;
    }
    pollfd fds[4];
    int n = 0, outIdx = -1, errIdx = -1, pidIdx = -1, wakeIdx = -1;
    if (outOpen) fds[outIdx = n++] = {out.read.get(), POLLIN, 0};
    if (errOpen) fds[errIdx = n++] = {err.read.get(), POLLIN, 0};
    if (!child.reaped() && pidfd.get() >= 0) fds[pidIdx = n++] = {pidfd.get(), POLLIN, 0};
    if (deadline.wakeFd() >= 0) fds[wakeIdx = n++] = {deadline.wakeFd(), POLLIN, 0};
    if (!child.reaped() && pidfd.get() < 0 && timeout > 10) timeout = 10;  // the next look for the exit
    int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {{}, utils::SystemError("poll", errno)};
    }
    if (wakeIdx >= 0 && fds[wakeIdx].revents) deadline.drain();
    if (outIdx >= 0 && fds[outIdx].revents) {
      ssize_t got = output.readFrom(out.read.get());
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) outOpen = false;
      // A tool that prints without end would take the process's memory with it.
      if (output.total() > settings.outputLimit) {
        tooLarge = true;
        break;
      }
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      ssize_t got = errorHead.readFrom(err.read.get());
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) errOpen = false;
    }
    if (pidIdx >= 0 && fds[pidIdx].revents) child.wait(0);
  }

  if (timedOut || tooLarge || outOpen) {
    child.kill();
    child.wait(0);
  }
  errorText = errorHead.take();
  if (tooLarge) {
    output = OutputPieces(0);
    utils::ReleaseFreeMemory();
    return {{}, utils::Error::New("output exceeds " + settings.outputLimitName + " (" + settings.outputLimitText + ")")};
  }
  if (auto e = statusError(child.status())) return {{}, e};
  // The tool exited cleanly, but something it left behind still held the output.
  if (outOpen) return {{}, utils::Error::New("deadline passed before the output was complete")};
  return {output.join(), {}};
}

}  // namespace

std::string joinArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) {
    if (!text.empty()) text.push_back(' ');
    text += a;
  }
  return text;
}

std::string commandKey(const std::string& program, const std::string& argText) {
  std::string key = program;
  key.push_back('\0');
  key += argText;
  return key;
}

RunDeadline::RunDeadline(Clock::time_point at)
    : at_(at.time_since_epoch().count()), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void RunDeadline::set(Clock::time_point at) {
  at_.store(at.time_since_epoch().count());
  if (wake_) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  }
}

void RunDeadline::drain() const {
  if (!wake_) return;
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
}

DefaultToolExecutor::DefaultToolExecutor(RunSettings settings) : settings_(std::move(settings)) {}

utils::Result<ToolOutput> DefaultToolExecutor::Execute(const RunDeadline& deadline, const ToolCommand& command) {
  const std::string& program = command.program;
  std::string argText = joinArgs(command.args);
  LOG_DEBUG("Executing " + command.name + " command", {{"command", program}, {"args", argText}});
  std::string errorText;
  const std::string key = commandKey(program, argText);
  auto result = run(program, command.args, deadline, settings_, lastSizes().last(key), errorText);
  if (result.err) {
    // What the tool said is the reason a reader looks for (an option it no
    // longer knows, say); the field is left out when it said nothing.
    const logger::Level level = command.logsEveryFailure ? logger::Level::Error : logger::Level::Debug;
    if (errorText.empty()) {
      LOG_AT(level, "Failed to execute " + command.name + " command",
             {{"command", program}, {"args", argText}, {"error", result.err}});
    } else {
      LOG_AT(level, "Failed to execute " + command.name + " command",
             {{"command", program}, {"args", argText}, {"error", result.err}, {"stderr", errorText}});
    }
    std::string said = command.logsEveryFailure ? std::string() : errorText;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    const utils::Error cause = said.empty() ? result.err : utils::Error::Wrap(result.err.text(), utils::Error::New(said));
    return {{}, utils::Error::Wrap(command.name + " execution failed", cause)};
  }
  lastSizes().record(key, result.value.size());
  LOG_DEBUG(command.name + " command executed successfully",
            {{"command", program}, {"args", argText}, {"output_size", utils::ClampToInt(result.value.size())}});
  return {{std::move(result.value), std::move(errorText), nullptr}, {}};
}

}  // namespace corvane::kit
