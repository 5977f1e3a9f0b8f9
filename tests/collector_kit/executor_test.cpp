/*
 * Runs DefaultToolExecutor against a real child process, a test program whose first argument
 * chooses how it behaves: print a file, exit with a status, sleep, flood an output. Most tests go
 * through runTool or runStandIn, which build an executor, set a deadline and hand back the output
 * or the error. The tests then compare bytes, error texts, log records and elapsed time. Several
 * depend on state of the whole process, namely its environment, open descriptors and children, so
 * other code changing these at the same time would disturb them.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector_kit/executor.h"
#include "collector_kit/shared_runs.h"
#include "collectors/crm_mon/collector.h"
#include "logger/capture.h"
#include "support/files.h"

namespace corvane::kit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using logger::Capture;
using logger::Kind;
using logger::Level;
using support::kCrmMonStandIn;

// Generous: the runs below that hit their limit must end soon after it, not
// after the tool's own sleep.
constexpr auto kNoHang = 10s;

// The first member is the name that error texts and log messages use, whatever program is run:
// starting "sh" still fails with "crm_mon execution failed".
ToolCommand crmMon(std::string program, std::vector<std::string> args) {
  return {"crm_mon", std::move(program), std::move(args)};
}

// Turns the limit into a point in time at the moment of the call and runs on an executor of its
// own, so settings given to one call do not carry over to the next.
utils::Result<ToolOutput> runTool(std::vector<std::string> args, std::chrono::nanoseconds limit = 10s,
                                  RunSettings settings = {}) {
  DefaultToolExecutor executor(std::move(settings));
  return executor.Execute(RunDeadline(Clock::now() + limit), crmMon(kCrmMonStandIn, std::move(args)));
}

// The standard output alone.
utils::Result<std::string> runStandIn(std::vector<std::string> args, std::chrono::nanoseconds limit = 10s,
                                      RunSettings settings = {}) {
  // Moves the text out and keeps the error; what the tool wrote to standard error is dropped here,
  // so tests that need it call runTool.
  auto r = runTool(std::move(args), limit, std::move(settings));
  return {std::move(r.value.text), r.err};
}

// The count includes the descriptor that the directory iterator itself holds open. It is there on
// every call, so two counts can still be compared.
int openFdCount() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// Sets an environment variable for one scope and puts the earlier state back at its end. The name
// is kept as a pointer and must outlive the object, as a literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold it afterwards.
    if (const char* old = ::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which the destructor answers with unsetenv; a
  // variable set to an empty text is restored as such.
  std::optional<std::string> previous_;
};

// The default limit, 128u << 20, is 134217728 bytes. The cast gives null for another executor
// type, so it shows which one SharedRuns creates when given nothing.
TEST(CrmMonExec, Defaults) {
  EXPECT_STREQ(collectors::crm_mon::crmMonCommand, CORVANE_CRM_MON_PATH);
  EXPECT_EQ(collectors::crm_mon::CrmMonSettings{}.program, collectors::crm_mon::crmMonCommand);
  SharedRuns runs;
  EXPECT_EQ(runs.settings().outputLimit, 128u << 20);
  EXPECT_NE(dynamic_cast<DefaultToolExecutor*>(runs.executor().get()), nullptr);
}

TEST(CrmMonExec, Outcomes) {
  const std::string fixture = support::Fixture("xml/sample-cluster.xml");
  const std::string doc = support::ReadFile(fixture);
  // With an empty fixture the byte-for-byte row would compare nothing with nothing.
  ASSERT_FALSE(doc.empty());

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string output;  // expected on success
    std::string error;   // expected error text; empty for success
  };
  // Output counts only when the run as a whole succeeds: a tool that prints and then exits with 1
  // yields an error and an empty text.
  const std::vector<Case> cases = {
      {"whole document, byte for byte", {"print", fixture}, doc, ""},
      {"exit 0 with no output", {"empty"}, "", ""},
      {"standard error is kept apart, even when it floods", {"chatty"}, "out\n", ""},
      {"standard input is empty", {"stdin"}, "", ""},
      {"non-zero exit", {"exit", "102"}, "", "crm_mon execution failed: exit status 102"},
      {"output then non-zero exit drops the output", {"output-then-exit", "1"}, "",
       "crm_mon execution failed: exit status 1"},
      {"ended by a signal", {"signal", "TERM"}, "", "crm_mon execution failed: signal: terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = runStandIn(c.args);
    if (c.error.empty()) {
      ASSERT_FALSE(r.err) << r.err.text();
      EXPECT_EQ(r.value, c.output);
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err.text(), c.error);
      EXPECT_TRUE(r.value.empty());
    }
  }
}

// A run reads into room set aside from what the same command printed last
// time and overflows into pieces; whichever way, the bytes come out exact.
TEST(CrmMonExec, OutputIsExactWhateverTheLastRunPrinted) {
  support::ScratchDir dir;
  const std::string file = dir.path("printed");
  // The same command runs each time while its output grows, shrinks, vanishes and grows again, so
  // the size of the last output is at times too small a guess for the next and at times too large.
  const std::size_t sizes[] = {300000, 700000, 100000, 700000, 790000, 0, 5, 1 << 20};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    // The letters depend on position and size: the text of 300000 bytes starts with m, that of
    // 700000 with c. Bytes left over from an earlier run, or pieces joined in the wrong order,
    // therefore tend to show as a mismatch.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    auto r = runStandIn({"print", file});
    ASSERT_FALSE(r.err) << r.err.text();
    // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of printing up to a
    // megabyte of text.
    EXPECT_TRUE(r.value == text) << "got " << r.value.size() << " bytes";
  }
}

// Where the kernel, or a container's system call filter, gives no process
// descriptor, the exit is looked for now and then; a run must still end when
// the tool does, not at its deadline. The filter goes on one thread only, and
// the tools it starts.
TEST(CrmMonExec, RunsEndWithTheToolWithoutAProcessDescriptor) {
  const std::string fixture = support::Fixture("xml/sample-cluster.xml");
  // The deadline is 60 seconds away and the last check wants the end before deadline minus 50
  // seconds, so both runs together have about ten seconds.
  const auto deadline = Clock::now() + 6 * kNoHang;
  // Filled in by the filtered thread and read after join, so it needs no lock. The assertions wait
  // until then too, because a failed ASSERT inside the thread would leave just the lambda.
  struct Outcome {
    bool filtered = false;
    utils::Result<ToolOutput> run;
    Clock::time_point ended;
  } outcome;
  std::thread([&] {
    // Loads the system call number and compares it with pidfd_open. On a match it falls through to
    // the return of ENOSYS; otherwise it skips one instruction and allows the call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The order matters: without no_new_privs an unprivileged thread may not install a filter.
    outcome.filtered = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                       ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
    if (!outcome.filtered) return;
    DefaultToolExecutor executor;
    for (int i = 0; i < 2; ++i) {  // and again: the first run's exit left nothing behind
      outcome.run = executor.Execute(RunDeadline(deadline), crmMon(kCrmMonStandIn, {"print", fixture}));
      if (outcome.run.err) break;
    }
    outcome.ended = Clock::now();
  }).join();
  ASSERT_TRUE(outcome.filtered) << "no system call filter here";
  ASSERT_FALSE(outcome.run.err) << outcome.run.err.text();
  EXPECT_EQ(outcome.run.value.text, support::ReadFile(fixture));
  // Ended by the tool's exit, a minute before the deadline; waiting for the
  // deadline was the fault.
  EXPECT_LT(outcome.ended, deadline - 5 * kNoHang);
}

// Standard error is read to the end but only its start is kept: the
// reason the tool gives when it prints no status, or when it fails.
TEST(CrmMonExec, StandardErrorStartIsKept) {
  {
    auto r = runTool({"unread"});
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.text, "<crm_mon version=\"2.1.5\"/>\n");
    EXPECT_EQ(r.value.errorText, "Could not connect to the CIB: No such device or address");
  }
  {
    auto r = runTool({"chatty"});
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.text, "out\n");
    ASSERT_EQ(r.value.errorText.size(), kErrorTextLimit);
    // rfind with position 0 can match at the start alone, so this is a starts-with test. Together
    // with the exact size it shows that the beginning of the flood was kept, not its end.
    EXPECT_EQ(r.value.errorText.rfind("noise line 0 ", 0), 0u);
  }
  {
    auto r = runTool({"print", support::Fixture("xml/no-resources.xml").string()});
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.errorText, "");
  }
  {
    // A failed run gives no output; what it said goes into its log line.
    Capture cap(Level::Trace);
    auto r = runTool({"complain", "64", "crm_mon: Unknown option -X"});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.text(), "crm_mon execution failed: exit status 64");
    EXPECT_EQ(r.value.errorText, "");
    auto failed = cap.find("Failed to execute crm_mon command");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text("stderr"), "crm_mon: Unknown option -X");
  }
}

TEST(CrmMonExec, StartFailures) {
  // A file that exists but lacks execute permission, which gives "permission denied" and not the
  // "no such file" of a missing path.
  const std::string notExecutable = std::string(CORVANE_TEST_SCRIPTS_DIR) + "/not_executable.sh";
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"/nonexistent/crm_mon", "crm_mon execution failed: fork/exec /nonexistent/crm_mon: no such file or directory"},
      {notExecutable, "crm_mon execution failed: fork/exec " + notExecutable + ": permission denied"},
      // A bare name is not looked up in PATH.
      {"sh", "crm_mon execution failed: fork/exec sh: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    DefaultToolExecutor executor;
    auto r = executor.Execute(RunDeadline(Clock::now() + 10s), crmMon(c.program, {"-Xr"}));
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.text(), c.error);
    EXPECT_TRUE(r.value.text.empty());
  }
}

TEST(CrmMonExec, ProgramNameArgumentsAndEnvironment) {
  // The tool prints its arguments one per line, starting with its own name. The text with a space
  // stays one argument and the empty one survives as an empty line, so no shell splits them.
  auto r = runStandIn({"argv", "with space", "", "-Xr"});
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, kCrmMonStandIn + "\nwith space\n\n-Xr\n");

  // LANG is set to German here, yet the tool must see C, while the other variable has to arrive
  // unchanged: the executor overrides the locale but passes the rest on.
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  ScopedEnv mark("CORVANE_STAND_IN_MARK", "kept");
  r = runStandIn({"env"});
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, "LANG=C\nMARK=kept\n");
}

TEST(CrmMonExec, ExporterDescriptorsDoNotReachTheTool) {
  // Opened without O_CLOEXEC, so an exec alone would hand it on; the tool is given the number and
  // reports whether it is open on its side.
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(fd, 0);
  auto r = runStandIn({"has-fd", std::to_string(fd)});
  ::close(fd);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, "closed\n");
}

TEST(CrmMonExec, DeadlineKillsTheRun) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  // The first two rows end a tool that is still alive, hence "signal: killed". In the third the
  // tool has already exited, so there is no status to blame and the error speaks of the incomplete
  // output.
  const std::vector<Case> cases = {
      {"a tool that sleeps", {"sleep", "30"}, "crm_mon execution failed: signal: killed"},
      {"a tool that closes its output and lingers", {"linger", "30"}, "crm_mon execution failed: signal: killed"},
      {"an output held open after the tool exited", {"orphan", "3"},
       "crm_mon execution failed: deadline passed before the output was complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before runStandIn computes its deadline, so the elapsed time cannot come out below
    // 300ms for a run that lasted until then.
    auto start = Clock::now();
    auto r = runStandIn(c.args, 300ms);
    auto took = Clock::now() - start;
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.text(), c.error);
    EXPECT_TRUE(r.value.empty());
    EXPECT_GE(took, 300ms);
    // Ten seconds is well under the 30 that the first two tools would take, so waiting for them to
    // finish by themselves fails here.
    EXPECT_LT(took, kNoHang);
  }

}

// A deadline moved while the run goes takes effect at once: moved to now, it
// ends a run that would otherwise sleep for half a minute.
TEST(CrmMonExec, DeadlineMovedWhileRunning) {
  DefaultToolExecutor executor;
  RunDeadline deadline(Clock::now() + 30s);
  auto start = Clock::now();
  std::thread mover([&] {
    std::this_thread::sleep_for(200ms);
    deadline.set(Clock::now());
  });
  auto r = executor.Execute(deadline, crmMon(kCrmMonStandIn, {"sleep", "30"}));
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a
  // joinable thread terminates the program.
  mover.join();
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "crm_mon execution failed: signal: killed");
  EXPECT_LT(Clock::now() - start, kNoHang);
}

// Output past the limit ends the run, whether the tool goes on printing or
// would have stopped just past it; output up to the limit is whole.
TEST(CrmMonExec, OutputLimit) {
  // The error quotes outputLimitText, "1MB", and not the number of bytes, so the two must be set
  // to match.
  const RunSettings limit{.outputLimit = 1000000, .outputLimitText = "1MB", .shareRuns = true};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;  // empty: success
  };
  // The limit itself is allowed: 1000000 bytes come back whole, and one more turns the run into an
  // error with no output.
  const Case cases[] = {
      {"endless output", {"endless"}, "crm_mon execution failed: output exceeds crm_mon_output_limit (1MB)"},
      {"one byte past the limit", {"bytes", "1000001"},
       "crm_mon execution failed: output exceeds crm_mon_output_limit (1MB)"},
      {"exactly the limit", {"bytes", "1000000"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = runStandIn(c.args, 10s, limit);
    if (c.error.empty()) {
      ASSERT_FALSE(r.err) << r.err.text();
      EXPECT_EQ(r.value.size(), 1000000u);
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err.text(), c.error);
      EXPECT_TRUE(r.value.empty());
    }
  }
}

TEST(CrmMonExec, Logging) {
  {
    Capture cap(Level::Trace);
    auto r = runStandIn({"print", std::string(CORVANE_FIXTURES_DIR) + "/xml/no-resources.xml"});
    ASSERT_FALSE(r.err) << r.err.text();
    auto records = cap.records();
    // Asserted before records[0] and records[1] are read. Two records mean one before the run and
    // one after it, with nothing in between.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::Debug);
    EXPECT_EQ(records[0].message, "Executing crm_mon command");
    EXPECT_EQ(records[0].text("command"), kCrmMonStandIn);
    // The arguments are logged as one text joined by spaces.
    EXPECT_EQ(records[0].text("args"), "print " + std::string(CORVANE_FIXTURES_DIR) + "/xml/no-resources.xml");
    EXPECT_EQ(records[1].level, Level::Debug);
    EXPECT_EQ(records[1].message, "crm_mon command executed successfully");
    EXPECT_EQ(records[1].text("command"), kCrmMonStandIn);
    ASSERT_TRUE(records[1].has("output_size"));
    EXPECT_EQ(records[1].field("output_size")->kind, Kind::Int);
    EXPECT_EQ(records[1].text("output_size"), std::to_string(r.value.size()));
  }
  {
    Capture cap(Level::Trace);
    auto r = runStandIn({"exit", "3"});
    ASSERT_TRUE(r.err);
    auto failed = cap.find("Failed to execute crm_mon command");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, Level::Error);
    EXPECT_EQ(failed[0].text("command"), kCrmMonStandIn);
    EXPECT_EQ(failed[0].text("args"), "exit 3");
    EXPECT_EQ(failed[0].field("error")->kind, Kind::Error);
    // The log carries the bare reason, while the returned error wraps it as "crm_mon execution
    // failed: exit status 3"; unwrap gives the same bare reason back.
    EXPECT_EQ(failed[0].text("error"), "exit status 3");
    // The stderr field is left out here, whereas the run that complains before failing has it.
    EXPECT_FALSE(failed[0].has("stderr"));
    EXPECT_EQ(r.err.unwrap().text(), "exit status 3");
    EXPECT_TRUE(cap.find("crm_mon command executed successfully").empty());
  }
}

// Many concurrent runs, successful, failing and killed, leave no descriptor
// open and no child unreaped.
TEST(CrmMonExec, ConcurrentRunsLeaveNoDescriptorsOrChildren) {
  const std::string doc = std::string(CORVANE_FIXTURES_DIR) + "/xml/sample-cluster.xml";
  runStandIn({"empty"});  // let one-time descriptors of the library settle
  int before = openFdCount();
  // Counted in an atomic because six threads add to it; the check is made once they have joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Each thread makes eight runs, and t + i modulo 4 walks through the kinds twice, so there
        // are 12 runs of each of the four. Threads start at different kinds, which makes
        // successes, failures and kills overlap.
        switch ((t + i) % 4) {
          case 0:
            if (runStandIn({"print", doc}).err) ++wrong;
            break;
          case 1:
            if (!runStandIn({"exit", "1"}).err) ++wrong;
            break;
          case 2:
            if (runStandIn({"chatty"}).value != "out\n") ++wrong;
            break;
          case 3:
            // The sleep is cut off after 50ms, so an error is the expected result and a success
            // counts as wrong.
            if (!runStandIn({"sleep", "30"}, 50ms).err) ++wrong;
            break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(openFdCount(), before);
  int status = 0;
  // With -1 and WNOHANG, waitpid returns 0 for a child still running and a process id for one that
  // ended unreaped. Only a process without children gets -1 and ECHILD.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child was left unreaped";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace corvane::kit
