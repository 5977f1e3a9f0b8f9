// The built agent, run as Pacemaker runs it: a fresh process with the event
// in its environment, against a socket this test holds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "utils/unique_fd.h"

namespace corvane::alert_agent {
namespace {

using utils::UniqueFd;

struct AgentRun {
  int status = -1;  // the exit status, -1 when it did not exit normally
  // What the agent wrote to standard error, up to its end or to the timeout.
  std::string err;
};

// Runs the agent with exactly `env` as its environment and waits for it.
// The wait is bounded only so that a hanging agent fails the test instead
// of the whole run.
AgentRun RunAgent(const std::vector<std::string>& env) {
  utils::Pipe err;
  if (err.open() != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error is captured; the other streams are the test's own.
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  std::vector<char*> envp;
  // The pointers borrow from `env`, which outlives the call. The cast is needed for posix_spawn's
  // signature, and the strings are not modified.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(CORVANE_ALERT_AGENT_BIN), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so the message below is made
  // from rc.
  const int rc = posix_spawn(&pid, CORVANE_ALERT_AGENT_BIN, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  AgentRun run;
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    return run;
  }
  // While the test holds a write end itself, the read below would never see the end of the stream
  // and each run would last until the timeout.
  err.write.reset();
  char buf[4096];
  for (;;) {
    pollfd p{err.read.get(), POLLIN, 0};
    // The 60 seconds start anew with each piece of output, so they limit silence and not the whole
    // run. A hang-up also makes poll return 1, and read then reports the end with 0.
    if (::poll(&p, 1, 60'000) != 1) {
      ADD_FAILURE() << "the agent did not finish";
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(err.read.get(), buf, sizeof buf);
    if (n <= 0) break;
    run.err.append(buf, static_cast<std::size_t>(n));
  }
  // Also reached after the kill, so no zombie is left. A killed agent did not exit normally and
  // keeps status -1.
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure starts zeroed and the last byte is never written, so the path is always
  // terminated; a longer one is cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// SOCK_SEQPACKET keeps message boundaries, so one recv gives one whole message. With
// SOCK_NONBLOCK, accepting from an empty queue fails at once instead of hanging the test.
UniqueFd SeqpacketSocket() { return UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

// A SOCK_SEQPACKET socket at `path`, bound and (when backlog >= 0) listening.
UniqueFd BoundSocket(const std::string& path, int backlog) {
  UniqueFd fd = SeqpacketSocket();
  const sockaddr_un addr = SocketAddress(path);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // the descriptor.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  if (backlog >= 0) {
    EXPECT_EQ(::listen(fd.get(), backlog), 0) << std::strerror(errno);
  }
  return fd;
}

// The one message of the next connection the agent left queued, or nothing
// when it made none. The agent has exited, so all of it is there already.
std::optional<std::string> TakeMessage(const UniqueFd& listener) {
  UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!conn) return std::nullopt;
  char buf[8192];
  // What was sent before the agent closed its end can still be read. A connection closed without a
  // message gives 0 and so an empty string, which differs from nothing at all.
  const ssize_t n = ::recv(conn.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

class AgentRunTest : public ::testing::Test {
 protected:
  // Must be declared before socket_, whose initialiser uses it. Each test gets its own fixture,
  // and with it its own directory.
  support::ScratchDir scratch_{"corvane-agent"};
  std::string socket_ = scratch_.path("alerts.sock");
};

TEST_F(AgentRunTest, SendsTheEventAndExits) {
  const UniqueFd listener = BoundSocket(socket_, 16);
  // The timestamp and PATH are set here but are missing from the message expected below, so the
  // comparison of the whole text also shows that they are not passed on.
  const AgentRun run = RunAgent({"CRM_alert_kind=resource", "CRM_alert_node=n1", "CRM_alert_rsc=db",
                                 "CRM_alert_task=monitor", "CRM_alert_rc=7", "CRM_alert_target_rc=0",
                                 "CRM_alert_status=0", "CRM_alert_desc=not running", "CRM_alert_recipient=" + socket_,
                                 "CRM_alert_timestamp=12:00:00.000000", "PATH=/usr/bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(TakeMessage(listener),
            "corvane-alert 1\nkind=resource\nnode=n1\nrsc=db\ntask=monitor\nrc=7\ntarget_rc=0\nstatus=0\n"
            "desc=not running\nrecipient=" + socket_ + "\n");
  // The first call took the only connection expected; a second one still queued would be returned
  // here.
  EXPECT_EQ(TakeMessage(listener), std::nullopt) << "one connection per event";
}

TEST_F(AgentRunTest, AttributeEventsOnlyWhenAskedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"no switch", {}, false},
      {"switch false", {"corvane_attributes=false"}, false},
      {"switch empty", {"corvane_attributes="}, false},
      {"switch true", {"corvane_attributes=true"}, true},
      {"switch in another of Pacemaker's words", {"corvane_attributes=Yes"}, true},
  };
  // One listener serves all the cases. Each round takes what its run left, so a message does not
  // normally carry over into the next.
  const UniqueFd listener = BoundSocket(socket_, 16);
  for (const auto& c : cases) {
    std::vector<std::string> env = {"CRM_alert_kind=attribute", "CRM_alert_node=n1",
                                    "CRM_alert_attribute_name=pingd", "CRM_alert_attribute_value=100",
                                    "CRM_alert_recipient=" + socket_};
    env.insert(env.end(), c.extra.begin(), c.extra.end());
    const AgentRun run = RunAgent(env);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.err, "") << c.what << ": left out silently";
    const auto message = TakeMessage(listener);
    EXPECT_EQ(message.has_value(), c.sent) << c.what;
    if (message) {
      // The newlines on both sides make this match a whole line and not part of another name or
      // value.
      EXPECT_NE(message->find("\nattribute_name=pingd\n"), std::string::npos) << c.what;
    }
  }
}

// Whatever keeps the event from the exporter, the agent says why in one line
// and exits 0 without waiting.
TEST_F(AgentRunTest, DropsTheEventWithAReason) {
  struct Case {
    const char* what;
    std::string recipient;
    std::string reason;
  };
  const std::string refused = scratch_.path("refused.sock");
  // Bound but never listening: the path exists as a socket, yet a connection to it is refused.
  // That sets it apart from the absent path.
  const UniqueFd not_listening = BoundSocket(refused, -1);
  // Backlog 0 holds one connection; the filler takes it and nobody accepts.
  const std::string full = scratch_.path("full.sock");
  const UniqueFd full_listener = BoundSocket(full, 0);
  const UniqueFd filler = SeqpacketSocket();
  const sockaddr_un addr = SocketAddress(full);
  // ASSERT, because without this connection the backlog would have room and the case below would
  // test nothing.
  ASSERT_EQ(::connect(filler.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  const std::string file = scratch_.write("plain-file", "kept\n");
  // One slash and as many letters as sun_path has bytes: with 108 bytes that makes 109 characters,
  // where 107 and the terminator fit. The slash keeps it from being refused as relative instead.
  const std::string too_long = "/" + std::string(sizeof addr.sun_path, 'p');

  const std::vector<Case> cases = {
      {"no socket", scratch_.path("absent.sock"), "no socket there: the exporter is not running"},
      {"socket nobody listens on", refused, "nothing listens there: the exporter is not running"},
      {"full backlog", full, "the exporter's backlog is full: connect \"" + full + "\": "},
      {"a plain file", file, "nothing listens there"},
      {"path longer than a socket's", too_long, "more than a socket path can hold (107)"},
      {"relative path", "alerts.sock", "the socket path \"alerts.sock\" is not absolute"},
      {"control bytes in the path shown escaped", scratch_.path("a\nb"), "connect \"" + scratch_.path("a\\x0ab") + "\""},
  };
  for (const auto& c : cases) {
    const AgentRun run = RunAgent({"CRM_alert_kind=node", "CRM_alert_node=n2", "CRM_alert_desc=lost",
                                   "CRM_alert_recipient=" + c.recipient});
    EXPECT_EQ(run.status, 0) << c.what;
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("corvane-alert-agent: event dropped: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    // The first newline must be the last character, which also shows that the newline in the
    // escaped path did not get through. Empty output would pass here, since npos equals size() - 1
    // for it, but the prefix check above fails on it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": one line";
  }
  EXPECT_EQ(support::ReadFile(file), "kept\n") << "the recipient is never opened as a file";
  // The agent runs in the test's working directory, so that is where the relative recipient would
  // have appeared.
  EXPECT_FALSE(std::filesystem::exists("alerts.sock")) << "nor created";
  // The full backlog holds the filler alone.
  EXPECT_TRUE(UniqueFd(::accept4(full_listener.get(), nullptr, nullptr, SOCK_CLOEXEC)));
  // The listener does not block, so with the filler taken this fails at once. A connection left by
  // the agent would make it succeed.
  EXPECT_FALSE(UniqueFd(::accept4(full_listener.get(), nullptr, nullptr, SOCK_CLOEXEC)));
}

TEST_F(AgentRunTest, EmptyRecipientMeansTheDefaultSocket) {
  // With no such directory the connection is bound to fail, and the path tried can be read from
  // the reason given.
  if (std::filesystem::exists("/run/corvane")) GTEST_SKIP() << "an exporter's directory is here: nothing sent to it";
  // The recipient is set but empty here, not left out of the environment.
  const AgentRun run = RunAgent({"CRM_alert_kind=node", "CRM_alert_recipient="});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("connect \"/run/corvane/alerts.sock\""), std::string::npos) << run.err;
}

}  // namespace
}  // namespace corvane::alert_agent
