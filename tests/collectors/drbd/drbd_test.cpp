/*
 * Checks the two halves of the DRBD path: decoding events2 text into lists of resources, devices,
 * connections and peer devices, and turning those lists into samples. The DrbdEvents2 tests stay
 * on the decoding side and look at the lists or the error. The DrbdExposeTest tests send recorded
 * or inline text through the decoder into a sink and read the samples back by name and labels.
 * Samples pile up in the sink within a test, so a test that needs a clean view assigns a new
 * CaptureSink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collectors/drbd/collector.h"
#include "collectors/drbd/decode.h"
#include "collectors/drbd/expose.h"
#include "logger/capture.h"
#include "support/capture_sink.h"
#include "support/declared_families.h"

namespace corvane::collectors::drbd {
namespace {

using support::CaptureSink;
using support::SentSample;

// A missing file is reported but does not stop the test, since an ASSERT cannot be used in a
// function that returns a value. The text is then empty, which parseEvents2 rejects for lack of an
// end marker.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURES_DIR) + "/drbd/" + name);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of the one sample with these labels, or -1 if there is none.
double valueOf(const CaptureSink& sink, const std::string& name, const std::vector<std::string>& labels) {
  for (const auto& s : sink.sent(name)) {
    if (s.labels == labels) return s.value;
  }
  // No value expected in these tests is negative, so -1 cannot be mistaken for a real sample. That
  // lets a check for 0 also prove that the sample was sent.
  return -1;
}

// The state label of the samples of `name` that are 1, for these leading labels.
std::vector<std::string> activeStates(const CaptureSink& sink, const std::string& name,
                                      const std::vector<std::string>& leading) {
  std::vector<std::string> out;
  for (const auto& s : sink.sent(name)) {
    // The three-iterator std::equal reads as many labels as `leading` has, so a sample must have
    // at least that many. The state is taken from the last label. Two active states at once would
    // give two entries and fail the comparison.
    if (s.value == 1 && std::equal(leading.begin(), leading.end(), s.labels.begin())) out.push_back(s.labels.back());
  }
  return out;
}

TEST(DrbdEvents2, RecordedOutputsDecode) {
  struct Case {
    const char* file;
    std::size_t resources, devices, connections, peerDevices;
  };
  // Each peer device pairs a device with a connection: two devices and two connections give four
  // in the two-peer recording.
  const Case cases[] = {
      {"drbd84-healthy.txt", 1, 1, 1, 1},   {"drbd9-two-peers.txt", 1, 2, 2, 4},
      {"drbd9-resync.txt", 1, 1, 1, 1},     {"drbd9-standalone.txt", 1, 1, 1, 1},
      {"drbd9-diskless.txt", 1, 1, 1, 1},   {"drbd9-unknown-state.txt", 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto parsed = parseEvents2(fixture(c.file));
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    EXPECT_EQ(parsed.value.resources.size(), c.resources);
    EXPECT_EQ(parsed.value.devices.size(), c.devices);
    EXPECT_EQ(parsed.value.connections.size(), c.connections);
    EXPECT_EQ(parsed.value.peerDevices.size(), c.peerDevices);
  }
}

TEST(DrbdEvents2, Drbd84SinglePeerIsNamedPeer) {
  auto parsed = parseEvents2(fixture("drbd84-healthy.txt"));
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  const auto& p = parsed.value.peerDevices.at(0);
  // This word is what later appears as the peer label of the samples, as in {"r0", "peer", "0"}.
  EXPECT_EQ(p.peer, "peer");
  EXPECT_EQ(p.replication, "Established");
  EXPECT_EQ(p.sentKiB, 40960u);
  EXPECT_FALSE(p.donePercent);
  const auto& d = parsed.value.devices.at(0);
  // The minor is kept as text because it serves as a label.
  EXPECT_EQ(d.minor, "0");
  // Sizes and traffic stay in KiB after decoding; the conversion to bytes happens when they are
  // exposed.
  EXPECT_EQ(d.sizeKiB, 1048508u);
  EXPECT_FALSE(d.quorum) << "8.4 prints no quorum";
}

TEST(DrbdEvents2, BadOutputFailsWholeAndNamesTheLine) {
  // This line is valid as it stands, so in the cases that append a key to it only the appended key
  // can be at fault.
  const std::string device = "exists device name:r0 volume:0 minor:0 disk:UpToDate";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Output without the closing "exists -" counts as cut off, even if every line before it is fine.
  // Counts must be plain digits, so "12x" and "-1" both fail, and "nan" is refused as a percentage
  // although common number parsers accept it. The byte 0xff never occurs in valid UTF-8.
  const Case cases[] = {
      {"recorded truncation", fixture("drbd9-truncated.txt"), "line 5: device: missing disk"},
      {"usage text", fixture("garbage.txt"), "line 1: not an \"exists\" object"},
      {"empty", "", "output ends before"},
      {"no end marker", device + "\n", "output ends before"},
      {"token without colon", "exists resource name:r0 role:Primary oops\nexists -\n",
       "line 1: token without key:value: \"oops\""},
      {"bad count", device + " read:12x\nexists -\n", "line 1: device: malformed value of read: \"12x\""},
      {"negative count", device + " size:-1\nexists -\n", "malformed value of size"},
      {"bad percent", "exists peer-device name:r0 conn-name:b volume:0 replication:SyncSource peer-disk:Inconsistent "
                      "done:nan\nexists -\n",
       "malformed value of done"},
      {"bad flag", device + " quorum:maybe\nexists -\n", "malformed value of quorum"},
      {"missing disk", "exists device name:r0 volume:0 minor:0\nexists -\n", "line 1: device: missing disk"},
      {"missing replication", "exists peer-device name:r0 conn-name:b volume:0 peer-disk:UpToDate\nexists -\n",
       "missing replication"},
      {"invalid UTF-8 name", "exists resource name:r\xff role:Primary\nexists -\n", "malformed value of name"},
      {"repeated object", device + "\n" + device + "\nexists -\n", "line 2: repeated device r0 0"},
      {"after the end", "exists -\n" + device + "\n", "line 2: output after the final"},
      {"another action", "change resource name:r0 role:Primary\nexists -\n", "not an \"exists\" object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseEvents2(c.text);
    ASSERT_TRUE(parsed.err);
    // The expected texts are parts of the message, so a case may leave out the line number or the
    // object.
    EXPECT_NE(parsed.err.text().find(c.error), std::string::npos) << parsed.err.text();
    // The repeated device and the output after the end matter most here: each follows a point up
    // to which the text was valid, yet nothing read before the error may be returned.
    EXPECT_TRUE(parsed.value.resources.empty() && parsed.value.devices.empty()) << "nothing partial";
  }
}

// An unknown key does not cost the resource that carries it, whereas path and helper objects are
// passed over entirely. The path line has a conn-name but must not count as a connection, and its
// values contain further colons, which must not upset the splitting into key and value.
TEST(DrbdEvents2, OtherObjectsAndUnknownKeysAreSkipped) {
  auto parsed = parseEvents2(
      "exists resource name:r0 role:Secondary future-key:1\n"
      "exists path name:r0 peer-node-id:1 conn-name:b local:ipv4:1.2.3.4:7789 peer:ipv4:5.6.7.8:7789 "
      "established:yes\n"
      "exists helper name:r0 helper:before-resync-target\n"
      "exists -\n");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  EXPECT_EQ(parsed.value.resources.size(), 1u);
  EXPECT_TRUE(parsed.value.connections.empty());
}

// The end marker alone is a complete answer with nothing configured, in contrast to empty text,
// which is an error.
TEST(DrbdEvents2, NoResourcesIsJustTheEndMarker) {
  auto parsed = parseEvents2("exists -\n");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  EXPECT_TRUE(parsed.value.resources.empty());
}

TEST(DrbdEvents2, VersionFromProcDrbd) {
  // The result stops before the bracketed api part, and text without a version line gives an empty
  // string instead of an error.
  const std::pair<const char*, const char*> cases[] = {
      {"version: 8.4.11 (api:1/proto:86-101)\nsrcversion: 211FB288A383ED945B83420\n", "8.4.11"},
      {"version: 9.2.8 (api:2/proto:86-122)\n", "9.2.8"},
      {"GIT-hash: abc\n", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(versionFromProcDrbd(text), want) << text;
}

class DrbdExposeTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here returns from this helper only, and the calling test goes on. Nothing
  // is cleared between calls, so two calls in one test add up their samples.
  void expose(const std::string& file) {
    auto parsed = parseEvents2(fixture(file));
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    exposeEvents2(sink_, parsed.value);
  }
  logger::Capture cap_{logger::Level::Trace};
  CaptureSink sink_;
};

TEST_F(DrbdExposeTest, StatesAreOneSamplePerKnownState) {
  expose("drbd9-two-peers.txt");
  EXPECT_EQ(sink_.sent("drbd_resource_role"),
            (std::vector<SentSample>{{"drbd_resource_role", 1, {"data", "Primary"}},
                                     {"drbd_resource_role", 0, {"data", "Secondary"}},
                                     {"drbd_resource_role", 0, {"data", "Unknown"}}}));
  // Every known state gets a sample for every object, with 0 for those that do not apply: 2
  // devices by 10 disk states, 2 connections by 10 states and 4 peer devices by 15 replication
  // states, or 20, 20 and 60.
  EXPECT_EQ(sink_.sent("drbd_device_disk_state").size(), 2u * 10);
  EXPECT_EQ(sink_.sent("drbd_connection_state").size(), 2u * 10);
  EXPECT_EQ(sink_.sent("drbd_peer_device_replication_state").size(), 4u * 15);
  EXPECT_EQ(activeStates(sink_, "drbd_device_disk_state", {"data", "1", "1001"}),
            std::vector<std::string>{"UpToDate"});
  EXPECT_EQ(activeStates(sink_, "drbd_connection_peer_role", {"data", "gamma"}),
            std::vector<std::string>{"Secondary"});
  EXPECT_EQ(valueOf(sink_, "drbd_connection_congested", {"data", "gamma"}), 1);
  EXPECT_EQ(valueOf(sink_, "drbd_connection_congested", {"data", "beta"}), 0);
  EXPECT_TRUE(sink_.sent("drbd_peer_device_resync_done_ratio").empty()) << "only while resyncing";
}

// A module, two peers and a resync between them send exactly the declared
// families.
TEST_F(DrbdExposeTest, SendsExactlyTheDeclaredFamilies) {
  // All three calls are needed. The recordings do not supply the module's version, and the
  // two-peer one sends no drbd_peer_device_resync_done_ratio, which would then be listed as
  // unsent.
  exposeModule(sink_, "9.2.4");
  expose("drbd9-two-peers.txt");
  expose("drbd9-resync.txt");
  const auto use = support::familyUse(DrbdCollector().families(), sink_.samples());
  EXPECT_THAT(use.undeclared, ::testing::IsEmpty());
  EXPECT_THAT(use.unsent, ::testing::IsEmpty());
}

TEST_F(DrbdExposeTest, KiBBecomeBytes) {
  expose("drbd9-two-peers.txt");
  // 4194172 KiB are 4294832128 bytes. Multiplying by 1024 is exact in a double at this size, so
  // equality needs no tolerance.
  EXPECT_EQ(valueOf(sink_, "drbd_device_size_bytes", {"data", "1", "1001"}), 4194172.0 * 1024);
  EXPECT_EQ(valueOf(sink_, "drbd_device_written_bytes_total", {"data", "0", "1000"}), 524288.0 * 1024);
  // Activity log writes and pending requests are plain counts and must not be multiplied by 1024.
  EXPECT_EQ(valueOf(sink_, "drbd_device_activity_log_writes_total", {"data", "0", "1000"}), 37);
  EXPECT_EQ(valueOf(sink_, "drbd_device_upper_pending", {"data", "1", "1001"}), 2);
  EXPECT_EQ(valueOf(sink_, "drbd_peer_device_out_of_sync_bytes", {"data", "gamma", "0"}), 128.0 * 1024);
  EXPECT_EQ(valueOf(sink_, "drbd_peer_device_sent_bytes_total", {"data", "beta", "1"}), 2048.0 * 1024);
  EXPECT_EQ(valueOf(sink_, "drbd_device_quorum", {"data", "0", "1000"}), 1);
}

TEST_F(DrbdExposeTest, ResyncPublishesTheDoneRatio) {
  expose("drbd9-resync.txt");
  // The decoder keeps a percentage and the sample is a ratio, so 0.375 stands for 37.5 percent
  // done.
  EXPECT_EQ(valueOf(sink_, "drbd_peer_device_resync_done_ratio", {"r0", "beta", "0"}), 0.375);
  EXPECT_EQ(valueOf(sink_, "drbd_peer_device_out_of_sync_bytes", {"r0", "beta", "0"}), 655317.0 * 1024);
  EXPECT_EQ(activeStates(sink_, "drbd_peer_device_replication_state", {"r0", "beta", "0"}),
            std::vector<std::string>{"SyncSource"});
  EXPECT_EQ(activeStates(sink_, "drbd_peer_device_peer_disk_state", {"r0", "beta", "0"}),
            std::vector<std::string>{"Inconsistent"});
}

TEST_F(DrbdExposeTest, OutOfSyncAbsentIsZero) {
  // The peer device has no out-of-sync key. The sample must still be sent with 0; if it were left
  // out, valueOf would return -1 and the check would fail.
  auto parsed = parseEvents2(
      "exists peer-device name:r0 peer-node-id:0 conn-name:peer volume:0 replication:Established "
      "peer-disk:UpToDate resync-suspended:no received:1 sent:2\nexists -\n");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  exposeEvents2(sink_, parsed.value);
  EXPECT_EQ(valueOf(sink_, "drbd_peer_device_out_of_sync_bytes", {"r0", "peer", "0"}), 0);
}

TEST_F(DrbdExposeTest, Drbd84FoldedStatesReadAsDrbd9) {
  // 8.4 prints one state for connection and replication.
  struct Case {
    const char* word;
    const char* connection;
    const char* replication;
  };
  // A resync word implies a working connection, so SyncTarget splits into Connected and
  // SyncTarget. A word that describes only the connection leaves replication Off, and WFConnection
  // is also renamed to Connecting.
  const Case cases[] = {
      {"SyncTarget", "Connected", "SyncTarget"},
      {"StandAlone", "StandAlone", "Off"},
      {"WFConnection", "Connecting", "Off"},
      {"Connected", "Connected", "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The cases share the same labels, so without a new sink activeStates would also return the
    // states of the cases before.
    sink_ = CaptureSink();
    const std::string w = c.word;
    // The same word goes into both the connection and the peer-device line, except that Connected
    // is paired with a replication of Off.
    auto parsed = parseEvents2("exists connection name:r0 peer-node-id:0 conn-name:peer connection:" + w +
                               " role:Secondary congested:no\n"
                               "exists peer-device name:r0 peer-node-id:0 conn-name:peer volume:0 replication:" +
                               (w == "Connected" ? std::string("Off") : w) + " peer-disk:UpToDate\nexists -\n");
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    exposeEvents2(sink_, parsed.value);
    EXPECT_EQ(activeStates(sink_, "drbd_connection_state", {"r0", "peer"}), std::vector<std::string>{c.connection});
    EXPECT_EQ(activeStates(sink_, "drbd_peer_device_replication_state", {"r0", "peer", "0"}),
              std::vector<std::string>{c.replication});
  }
}

TEST_F(DrbdExposeTest, UnknownStateWordIsItsOwnSampleLoggedOnce) {
  expose("drbd9-unknown-state.txt");
  expose("drbd9-unknown-state.txt");
  const auto states = sink_.sent("drbd_device_disk_state");
  // Each exposure sends the 10 known states and one more for the unknown word, so two exposures
  // give 22. The check also guards the indexing below.
  ASSERT_EQ(states.size(), 2u * 11);
  EXPECT_EQ(states[10], (SentSample{"drbd_device_disk_state", 1, {"r0", "0", "1000", "TOO_LARGE"}}));
  // With a word outside the list, none of the ten known states may read 1.
  EXPECT_EQ(std::count_if(states.begin(), states.begin() + 10, [](const SentSample& s) { return s.value != 0; }), 0);
  EXPECT_EQ(valueOf(sink_, "drbd_device_quorum", {"r0", "0", "1000"}), 0);
  const auto warned = cap_.find("DRBD state word not in the known states; published as its own sample");
  // The same text was exposed twice, so a single record shows that the second pass did not repeat
  // the warning.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].text("state"), "TOO_LARGE");
}

TEST_F(DrbdExposeTest, SuspendedAndDiskless) {
  expose("drbd9-diskless.txt");
  EXPECT_EQ(activeStates(sink_, "drbd_device_disk_state", {"r0", "0", "1000"}), std::vector<std::string>{"Diskless"});
  EXPECT_EQ(activeStates(sink_, "drbd_connection_peer_role", {"r0", "alpha"}), std::vector<std::string>{"Primary"});
  EXPECT_EQ(valueOf(sink_, "drbd_resource_suspended", {"r0"}), 0);
  // Both texts name the resource r0, and valueOf returns the first match. Without a new sink it
  // would find the 0 from the recording and never reach the new sample.
  sink_ = CaptureSink();
  auto parsed = parseEvents2("exists resource name:r0 role:Primary suspended:user,no-data\nexists -\n");
  ASSERT_FALSE(parsed.err);
  exposeEvents2(sink_, parsed.value);
  // Several reasons in one value still make a single flag of 1, not one sample per reason.
  EXPECT_EQ(valueOf(sink_, "drbd_resource_suspended", {"r0"}), 1);
}

}  // namespace
}  // namespace corvane::collectors::drbd
