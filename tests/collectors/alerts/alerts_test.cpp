/*
 * Checks how alert messages become event counters, from single fields up to a real socket. The
 * first tests turn message bytes into an event with readEvent and look at its labels, its
 * timestamp or the reason it was dropped. The EventCounts tests feed whole messages to
 * countMessage and read the result back through a capturing sink, as a scrape would. The listener
 * tests send messages over a Unix socket to a Listener that shares its EventCounts with the
 * fixture, so they poll the exposed samples until the expected value appears.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "collectors/alerts/counts.h"
#include "collectors/alerts/event.h"
#include "collectors/alerts/listener.h"
#include "support/capture_sink.h"

namespace corvane::collectors::alerts {
namespace {

using support::CaptureSink;
using support::SentSample;
using ::testing::Contains;
using ::testing::IsEmpty;

// Serves both as a family name and as the label value under which that family's overflow is
// counted.
constexpr const char* kOps = "pacemaker_events_resource_operations_total";

// Goes through the real decoder, so a field name it doesn't know fails the test here. The check is
// an EXPECT because ASSERT macros need a function returning void.
alert_event::Message messageOf(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string bytes = "corvane-alert 1\n";
  for (const auto& [name, value] : fields) bytes += std::string(name) + "=" + value + "\n";
  auto decoded = alert_event::decodeMessage(bytes);
  EXPECT_EQ(decoded.reason, "") << bytes;
  return decoded.message;
}

// Exposes everything into a fresh sink and keeps one family, so each call shows the counts as they
// are at that moment.
std::vector<SentSample> exposed(const EventCounts& counts, const std::string& name) {
  CaptureSink sink;
  counts.expose(sink);
  return sink.sent(name);
}

// The status decides first and the return code only matters with status 0: then rc equal to
// target_rc is a success, so 7 against 7 succeeds and 1 against 0 fails. Status 4 with rc 0 and
// target 0 is still a failure, and status 1 is cancelled whatever the rc.
TEST(AlertEventRead, ResourceResultsFromStatusAndRc) {
  struct Case {
    const char* status;
    const char* rc;
    const char* target;
    const char* result;
  };
  const Case cases[] = {
      {"0", "0", "0", "success"},  {"0", "7", "7", "success"},  // a probe that found it stopped, as expected
      {"0", "1", "0", "failure"},  {"2", "1", "0", "timeout"},  {"4", "0", "0", "failure"},
      {"1", "0", "0", "cancelled"},  // a recurring monitor ended by a stop: no failure
      {"0", "x", "x", "failure"},  // not numbers: never a success
      {"1", "7", "0", "cancelled"},  // the cancelled monitor of a failed resource keeps its rc: still no failure
  };
  for (const auto& c : cases) {
    // The last argument, 5, is the receive time, used only for events that carry no time of their
    // own.
    const auto r = readEvent(messageOf({{"kind", "resource"}, {"node", "n1"}, {"rsc", "db"}, {"task", "monitor"},
                                        {"status", c.status}, {"rc", c.rc}, {"target_rc", c.target}}),
                             5);
    ASSERT_EQ(r.reason, "");
    // Label order is part of the contract: node, resource, task, result, rc, target.
    EXPECT_EQ(r.event.labels, (std::vector<std::string>{"n1", "db", "monitor", c.result, c.rc, c.target}))
        << c.status << " " << c.rc << " " << c.target;
  }
}

TEST(AlertEventRead, EachKindItsLabelsAndItsNeededFields) {
  const auto node = readEvent(messageOf({{"kind", "node"}, {"node", "n2"}, {"desc", "lost"}}), 5);
  EXPECT_EQ(node.event.labels, (std::vector<std::string>{"n2", "lost"}));
  // Fencing has no target to compare with: rc 1 is a failure by itself, and rc 0 in the tests
  // below is a success.
  const auto fenced = readEvent(messageOf({{"kind", "fencing"}, {"node", "n2"}, {"task", "reboot"}, {"rc", "1"}}), 5);
  EXPECT_EQ(fenced.event.labels, (std::vector<std::string>{"n2", "reboot", "failure"}));
  const auto attr = readEvent(messageOf({{"kind", "attribute"}, {"node", "n1"}, {"attribute_name", "pingd"}}), 5);
  EXPECT_EQ(attr.event.labels, (std::vector<std::string>{"n1", "pingd"}));

  // A missing kind and an unknown one give the same reason.
  EXPECT_EQ(readEvent(messageOf({{"node", "n1"}}), 5).reason, reason::kKind);
  EXPECT_EQ(readEvent(messageOf({{"kind", "ticket"}, {"node", "n1"}}), 5).reason, reason::kKind);
  // Each of these three leaves out one needed field: rsc for a resource, rc for fencing, desc for
  // a node. A resource event without status and rc is accepted, as the next test shows.
  EXPECT_EQ(readEvent(messageOf({{"kind", "resource"}, {"node", "n1"}, {"task", "start"}}), 5).reason,
            reason::kMissingField);
  EXPECT_EQ(readEvent(messageOf({{"kind", "fencing"}, {"node", "n1"}, {"task", "off"}}), 5).reason,
            reason::kMissingField);
  EXPECT_EQ(readEvent(messageOf({{"kind", "node"}, {"node", "n1"}}), 5).reason, reason::kMissingField);
}

// Each label of each kind is bounded; the limit is in bytes, so 128 two-byte
// characters are exactly at it.
TEST(AlertEventRead, ALabelValueOverTheLimitDropsTheEvent) {
  const std::string at(kMaxLabelBytes, 'a');
  std::string wide;
  for (std::size_t i = 0; i < kMaxLabelBytes / 2; ++i) wide += "\xc3\xa9";
  // One byte over the limit, the smallest value that must be refused.
  const std::string over = at + "b";
  struct Case {
    // An initializer_list doesn't own its elements. Their arrays live as long as `cases` only
    // because the table is initialised in place; a Case built elsewhere and copied in would point
    // at dead elements.
    std::initializer_list<std::pair<std::string_view, std::string>> fields;
    bool counted;
  };
  const Case cases[] = {
      {{{"kind", "resource"}, {"node", "n1"}, {"rsc", at}, {"task", "start"}}, true},
      {{{"kind", "resource"}, {"node", "n1"}, {"rsc", wide}, {"task", "start"}}, true},
      {{{"kind", "resource"}, {"node", "n1"}, {"rsc", over}, {"task", "start"}}, false},
      {{{"kind", "resource"}, {"node", "n1"}, {"rsc", "db"}, {"task", over}}, false},
      {{{"kind", "resource"}, {"node", "n1"}, {"rsc", "db"}, {"task", "start"}, {"rc", over}}, false},
      {{{"kind", "node"}, {"node", over}, {"desc", "lost"}}, false},
      {{{"kind", "node"}, {"node", "n1"}, {"desc", over}}, false},
      {{{"kind", "fencing"}, {"node", over}, {"task", "off"}, {"rc", "0"}}, false},
      {{{"kind", "attribute"}, {"node", "n1"}, {"attribute_name", over}}, false},
      // Not a label: a long value of another field is no reason to drop.
      {{{"kind", "attribute"}, {"node", "n1"}, {"attribute_name", "a"}, {"attribute_value", over}}, true},
  };
  for (const auto& c : cases) {
    const auto r = readEvent(messageOf(c.fields), 5);
    EXPECT_EQ(r.reason, c.counted ? "" : reason::kLabelLength) << c.fields.begin()->second;
  }

  // The same drop seen from the counters: neither a node series nor a last timestamp may appear,
  // only the reason's own count.
  EventCounts counts;
  counts.countMessage("corvane-alert 1\nkind=node\nnode=" + over + "\ndesc=lost\n", 1);
  EXPECT_THAT(exposed(counts, "pacemaker_events_node_changes_total"), IsEmpty());
  EXPECT_THAT(exposed(counts, "pacemaker_events_last_timestamp_seconds"), IsEmpty());
  EXPECT_THAT(exposed(counts, "pacemaker_events_malformed_total"),
              Contains(SentSample{"pacemaker_events_malformed_total", 1, {"label_length"}}));
}

// The action is the single word between "Operation " and " of ", so "Operation reboot of n2 by n1"
// gives "reboot". An empty word, one with a space in it or a text without " of " leaves the task
// as the label. The result still comes from rc: the second description says Error, but with rc 0
// the event counts as a success.
TEST(AlertEventRead, FencingActionFromPacemakersDescription) {
  struct Case {
    const char* desc;
    const char* action;
  };
  const Case cases[] = {
      {"Operation reboot of n2 by n1 for stonith_admin.4242@n1: OK (ref=5b1c)", "reboot"},
      {"Operation off of n2 by the cluster for pacemaker-controld.1@n1: Error (ref=9)", "off"},
      // Not Pacemaker's wording: the task stays.
      {"Fencing history may have changed", "st_notify_fence"},
      {"Operation  of n2 by n1", "st_notify_fence"},
      {"Operation re boot of n2 by n1", "st_notify_fence"},
      {"Operation reboot", "st_notify_fence"},
  };
  for (const auto& c : cases) {
    const auto r = readEvent(
        messageOf({{"kind", "fencing"}, {"node", "n2"}, {"task", "st_notify_fence"}, {"rc", "0"}, {"desc", c.desc}}),
        5);
    EXPECT_EQ(r.event.labels, (std::vector<std::string>{"n2", c.action, "success"})) << c.desc;
  }
}

TEST(AlertEventRead, TimestampIsTheEventsOwnElseTheReceiveTime) {
  const auto at = [](std::initializer_list<std::pair<std::string_view, std::string>> time) {
    alert_event::Message m = messageOf({{"kind", "node"}, {"node", "n"}, {"desc", "member"}});
    for (const auto& [name, value] : time) {
      // A field's position in kFields is its index in `values`, so the time is set directly,
      // without the decoder. The name must be one from kFields: for another, std::find returns the
      // end and the index would lie past the last field.
      const auto i = std::find(alert_event::kFields.begin(), alert_event::kFields.end(), name);
      m.values[static_cast<std::size_t>(i - alert_event::kFields.begin())] = value;
    }
    // 99 is the receive time, so a result of 99 means that the message's own time was missing or
    // unusable.
    return readEvent(m, 99).event.timestamp;
  };
  // 250000 microseconds are a quarter of a second, hence the .25.
  EXPECT_DOUBLE_EQ(at({{"timestamp_epoch", "1700000000"}, {"timestamp_usec", "250000"}}), 1700000000.25);
  EXPECT_DOUBLE_EQ(at({{"timestamp_epoch", "1700000000"}}), 1700000000);
  EXPECT_DOUBLE_EQ(at({}), 99);
  EXPECT_DOUBLE_EQ(at({{"timestamp_epoch", "soon"}}), 99);
  // 2000000 microseconds would be two whole seconds, which no fraction can be, so that part is
  // ignored and the seconds stay.
  EXPECT_DOUBLE_EQ(at({{"timestamp_epoch", "1700000000"}, {"timestamp_usec", "2000000"}}), 1700000000);
}

TEST(EventCountsTest, CountsRepeatsInOneSeriesAndKeepsTheLatestTime) {
  EventCounts counts;
  const std::string late = "corvane-alert 1\nkind=node\nnode=n1\ndesc=lost\ntimestamp_epoch=200\n";
  const std::string early = "corvane-alert 1\nkind=node\nnode=n1\ndesc=lost\ntimestamp_epoch=100\n";
  // The later event comes first on purpose: if the last message simply won, the timestamp would
  // end at 100 and not 200. Both messages have the same labels, so they make one series with value
  // 2.
  counts.countMessage(late, 1);
  counts.countMessage(early, 1);
  EXPECT_EQ(exposed(counts, "pacemaker_events_node_changes_total"),
            (std::vector<SentSample>{{"pacemaker_events_node_changes_total", 2, {"n1", "lost"}}}));
  EXPECT_EQ(exposed(counts, "pacemaker_events_last_timestamp_seconds"),
            (std::vector<SentSample>{{"pacemaker_events_last_timestamp_seconds", 200, {"node"}}}));
}

// Families whose label values are known beforehand (reasons, the refused sender, the capped
// families) start at 0, so a first increase is visible. Those labelled by what events bring, and
// the last timestamp, stay absent until there is an event.
TEST(EventCountsTest, MetaFamiliesShowZeroBeforeAnyEvent) {
  EventCounts counts;
  const auto malformed = exposed(counts, "pacemaker_events_malformed_total");
  EXPECT_EQ(malformed.size(), kMalformedReasons.size());
  for (const auto& s : malformed) EXPECT_EQ(s.value, 0) << s.labels[0];
  EXPECT_EQ(exposed(counts, "pacemaker_events_refused_total"),
            (std::vector<SentSample>{{"pacemaker_events_refused_total", 0, {"sender"}}}));
  EXPECT_EQ(exposed(counts, "pacemaker_events_series_overflow_total").size(), kKinds);
  EXPECT_THAT(exposed(counts, kOps), IsEmpty());
  EXPECT_THAT(exposed(counts, "pacemaker_events_last_timestamp_seconds"), IsEmpty());
}

TEST(EventCountsTest, MalformedMessageChangesNoOtherSeries) {
  EventCounts counts;
  counts.countMessage("corvane-alert 1\nkind=node\nnode=n1\ndesc=member\n", 7);
  CaptureSink before;
  counts.expose(before);
  // The fields before the unknown one are good and name a node not seen so far, so counting the
  // message even in part would add a series or move the last timestamp from 7 to 8.
  counts.countMessage("corvane-alert 1\nkind=node\nnode=n9\ndesc=lost\nbogus=1\n", 8);
  CaptureSink after;
  counts.expose(after);
  auto changed = after.sent();
  auto was = before.sent();
  // Must hold before the loop, which uses one index for both lists. It can hold because every
  // malformed reason is exposed from the start, so a first error adds no sample.
  ASSERT_EQ(changed.size(), was.size());
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (was[i].name == "pacemaker_events_malformed_total" && was[i].labels[0] == "field") {
      EXPECT_EQ(changed[i].value, was[i].value + 1);
    } else {
      EXPECT_EQ(changed[i], was[i]);
    }
  }
}

TEST(EventCountsTest, ASeriesCapCountsOverflowAndKeepsExistingSeriesCounting) {
  EventCounts counts(2);
  const auto op = [](const std::string& rsc) {
    return "corvane-alert 1\nkind=resource\nnode=n1\nrsc=" + rsc + "\ntask=start\nstatus=0\nrc=0\ntarget_rc=0\n";
  };
  // With a cap of 2, "a" and "b" take the places, "c" and "d" are counted as overflow (2), and the
  // second "a" still raises its own series to 2.
  for (const char* rsc : {"a", "b", "c", "d", "a"}) counts.countMessage(op(rsc), 1);
  const auto ops = exposed(counts, kOps);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].labels[1], "a");
  EXPECT_EQ(ops[0].value, 2);
  EXPECT_THAT(exposed(counts, "pacemaker_events_series_overflow_total"),
              Contains(SentSample{"pacemaker_events_series_overflow_total", 2, {kOps}}));
  // Other families have caps of their own.
  counts.countMessage("corvane-alert 1\nkind=node\nnode=n1\ndesc=lost\n", 1);
  EXPECT_EQ(exposed(counts, "pacemaker_events_node_changes_total").size(), 1u);
}

// A real socket in a temporary directory; the test process is both ends.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; tests within one
    // process reuse the path, so TearDown has to clear the directory.
    dir_ = std::filesystem::temp_directory_path() / ("corvane-alerts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "alerts.sock").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // `sender` is the user id whose messages are accepted. The listener writes to the fixture's
  // counts_, so the counts go on when a test stops one listener and starts another.
  std::unique_ptr<Listener> start(std::optional<uid_t> sender) {
    auto started = Listener::Start({.path = path_, .sender = sender}, counts_);
    EXPECT_FALSE(started.err) << started.err.text();
    return std::move(started.value);
  }

  // Connects and sends `bytes` as one message (none: sends nothing), then closes.
  void send(std::optional<std::string> bytes) {
    // SOCK_SEQPACKET keeps message boundaries, so one send is one message for the listener, with
    // no length or end mark needed.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // An ASSERT here leaves only this helper, not the calling test, which then fails later in
    // reaches().
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed struct supplies the
    // terminator.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
    if (bytes) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
      // end the whole test process.
      EXPECT_EQ(::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes->size()));
    }
    ::close(fd);
  }

  // Waits (bounded) until the family's sample with `label` has `value`.
  bool reaches(const std::string& family, const std::string& label, double value) {
    // 1000 tries 10 ms apart, so it gives up after about ten seconds.
    for (int i = 0; i < 1000; ++i) {
      for (const auto& s : exposed(*counts_, family)) {
        // Compares only the last label, which for node changes is the description, and wants the
        // exact value: a counter that has already gone past it never matches.
        if (!s.labels.empty() && s.labels.back() == label && s.value == value) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::filesystem::path dir_;
  std::string path_;
  // Shared with each listener and created once per test, so it outlasts them all.
  std::shared_ptr<EventCounts> counts_ = std::make_shared<EventCounts>();
};

TEST_F(ListenerTest, CountsAMessageFromTheSenderAndRefusesAnotherAccount) {
  // Nothing listens yet, so no event can have been missed.
  EXPECT_THAT(exposed(*counts_, "pacemaker_events_listen_start_time_seconds"), IsEmpty());
  // Taken before the start, as a lower bound for the listen time, which is in seconds since the
  // epoch too.
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto listener = start(::getuid());
  const auto since = exposed(*counts_, "pacemaker_events_listen_start_time_seconds");
  ASSERT_EQ(since.size(), 1u);
  EXPECT_GE(since[0].value, before);
  send("corvane-alert 1\nkind=node\nnode=n1\ndesc=member\n");
  EXPECT_TRUE(reaches("pacemaker_events_node_changes_total", "member", 1));
  // One byte over the largest message allowed.
  send(std::string(alert_event::kMaxMessageBytes + 1, 'x'));
  EXPECT_TRUE(reaches("pacemaker_events_malformed_total", "oversized", 1));
  // A connection closed without a message is counted as well, as one whose header is missing.
  send(std::nullopt);
  EXPECT_TRUE(reaches("pacemaker_events_malformed_total", "header", 1));
  listener.reset();

  // Expects a user id that is not this process's, so the test's own connection becomes the foreign
  // one.
  listener = start(::getuid() + 1);
  send("corvane-alert 1\nkind=node\nnode=n1\ndesc=member\n");
  EXPECT_TRUE(reaches("pacemaker_events_refused_total", "sender", 1));
  // Still 1 from the first listener. Waiting for the refusal beforehand makes this meaningful,
  // since by then the connection has been dealt with.
  EXPECT_TRUE(reaches("pacemaker_events_node_changes_total", "member", 1));
}

TEST_F(ListenerTest, ReplacesAStaleSocketNeverAnotherFileAndRemovesItsOwnAtStop) {
  {
    auto first = start(::getuid());
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Owner and group may read and write, others have no access; the mask removes the file type
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // A second start takes over the path; the first, stopping later, leaves the new socket alone.
    auto second = start(::getuid());
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(path_));
  }
  // `second` stopped at the end of the block and removed the socket, which was its own.
  EXPECT_FALSE(std::filesystem::exists(path_));

  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Start looks at the path.
  std::ofstream(path_) << "not a socket";
  auto refused = Listener::Start({.path = path_}, counts_);
  ASSERT_TRUE(refused.err);
  EXPECT_THAT(refused.err.text(), ::testing::HasSubstr("is not a socket"));
  // A refused start must leave the file in place, as it may hold someone's data.
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
}

}  // namespace
}  // namespace corvane::collectors::alerts
