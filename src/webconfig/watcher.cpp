#include "webconfig/watcher.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "logger/logger.h"
#include "utils/read_file.h"
#include "webconfig/tls_context.h"

namespace corvane::webconfig {

namespace {

using utils::Error;

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<Watcher::FileState> look(const std::vector<std::string>& files) {
  std::vector<Watcher::FileState> states;
  for (const std::string& file : files) {
    struct stat info {};
    Watcher::FileState state;
    if (::stat(file.c_str(), &info) != 0) {
      state.error = errno;
    } else {
      state.device = info.st_dev;
      state.inode = info.st_ino;
      state.size = info.st_size;
      state.modified = info.st_mtim;
      state.changed = info.st_ctim;
    }
    states.push_back(state);
  }
  return states;
}

// One reading of the configuration: what it loaded to, or why not, and the
// files to watch (the file itself, then those it names once it parsed).
struct Loaded {
  std::shared_ptr<const Active> active;
  Error err;
  std::vector<std::string> watch;
  bool blank = false;  // the file holds nothing but white space
};

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A file being written in place (truncated, then written, maybe in pieces)
// must not be read half-way: a change counts once two looks this far apart
// agree. A writer still busy after a few rounds is looked at again later.
constexpr auto kQuiet = std::chrono::milliseconds(50);
constexpr int kQuietRounds = 4;

// Whether the files stopped changing; `now` ends as the last look.
bool stoppedChanging(const std::vector<std::string>& files, std::vector<Watcher::FileState>& now) {
  for (int round = 0; round < kQuietRounds; ++round) {
    std::this_thread::sleep_for(kQuiet);
    std::vector<Watcher::FileState> again = look(files);
    if (again == now) return true;
    now = std::move(again);
  }
  return false;
}

Loaded load(const std::string& path) {
  Loaded out;
  out.watch = {path};
  utils::FileContents file = utils::readWholeFile(path);
  if (file.err) {
    out.err = file.err;
    return out;
  }
  auto parsed = ParseWebConfig(file.text, directoryOf(path));
  if (parsed.err) {
    out.err = Error::Wrap(path, parsed.err);
    return out;
  }
  out.blank = isBlank(file.text);
  for (std::string& named : parsed.value.files()) out.watch.push_back(std::move(named));

  auto active = std::make_shared<Active>();
  active->config = std::move(parsed.value);
  if (active->config.tls) {
    auto tls = NewTlsContext(*active->config.tls);
    if (tls.err) {
      out.err = Error::Wrap(path, tls.err);
      return out;
    }
    active->tls = std::move(tls.value);
  }
  if (!active->config.users.empty()) active->auth = std::make_shared<BasicAuth>(active->config.users);
  out.active = std::move(active);
  return out;
}

}  // namespace

bool Watcher::FileState::operator==(const FileState& o) const {
  return error == o.error && device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
         changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

utils::Result<std::shared_ptr<Watcher>> Watcher::Open(std::string path) {
  Loaded loaded = load(path);
  if (loaded.err) return {nullptr, loaded.err};
  std::shared_ptr<Watcher> watcher(new Watcher(std::move(path)));
  watcher->active_ = std::move(loaded.active);
  watcher->tls_ = watcher->active_->tls != nullptr;
  watcher->watched_ = std::move(loaded.watch);
  watcher->seen_ = look(watcher->watched_);
  return {std::move(watcher), {}};
}

std::shared_ptr<const Active> Watcher::inForce() const {
  std::lock_guard lock(activeMu_);
  return active_;
}

std::shared_ptr<const Active> Watcher::Current() {
  // One request looks at the files at a time; the others are served with
  // what is in force meanwhile rather than wait for a writer to finish.
  std::unique_lock looking(lookMu_, std::try_to_lock);
  if (!looking.owns_lock()) return inForce();
  std::vector<FileState> now = look(watched_);
  if (now == seen_) return inForce();
  if (!stoppedChanging(watched_, now)) return inForce();

  Loaded loaded = load(path_);
  // Changed while being read: what was read may be a mix; read it again later.
  if (look(watched_) != now) return inForce();
  seen_ = std::move(now);
  Error err = loaded.err;
  // An empty file is a file caught between truncation and writing far more
  // often than a wish to drop every protection.
  if (!err && loaded.blank) err = Error::New(path_ + ": the file is empty");
  if (!err && (loaded.active->tls != nullptr) != tls_) {
    err = Error::New(tls_ ? "TLS cannot be switched off while running; restart to do so"
                          : "TLS cannot be switched on while running; restart to do so");
  }
  // A file that names other files: from now on those are watched. (A file
  // that does not parse names none; the old ones stay watched.)
  if (loaded.watch.size() > 1 && loaded.watch != watched_) {
    watched_ = std::move(loaded.watch);
    seen_ = look(watched_);
  }
  if (err) {
    LOG_ERROR("Failed to reload web configuration, keeping the last good one",
              {{"web_config_file", path_}, {"error", err}});
    return inForce();
  }
  {
    std::lock_guard lock(activeMu_);
    active_ = std::move(loaded.active);
  }
  const auto active = inForce();
  LOG_INFO("Web configuration reloaded", {{"web_config_file", path_}, {"tls", tls_}, {"basic_auth", active->auth != nullptr}});
  return active;
}

}  // namespace corvane::webconfig
