/*
 * Follows SBD data from the configuration file and the bytes on a device to the samples and log
 * lines that come out. Device images are built in memory by deviceImage and decoded by
 * decodeSbdDevice, so the format and expose tests need no real disk; the collector tests run whole
 * scrapes on scratch files. Samples are compared as ordered lists, so their order counts as well
 * as their values. Tests of repeated scrapes keep one DataWarnings or one collector across the
 * loop, because what was already logged has to be remembered there. The last tests cover reading a
 * device, including one that hangs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "collectors/sbd/collector.h"
#include "collectors/sbd/decode.h"
#include "collectors/sbd/reader.h"
#include "collectors/sbd/reader_config.h"
#include "collectors/sbd/settings.h"
#include "support/capture_sink.h"
#include "support/declared_families.h"
#include "logger/capture.h"
#include "support/files.h"
#include "utils/scope_exit.h"

namespace corvane::collectors::sbd {
namespace {

using support::SentSample;

// --- configuration file ---

TEST(SbdConfig, ParsesDevicesAndWatchdogTimeout) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> devices;
    std::optional<std::int64_t> watchdog;
  };
  // The device string is split at ";" after unquoting, then blanks around entries, empty entries
  // and repeats are dropped. In the row with the escaped quote, \" becomes a plain quote and the
  // backslash with its line end vanishes, leaving /dev/a";/dev/b and so two devices.
  const Case cases[] = {
      {"one device", "SBD_DEVICE=/dev/sdb1\n", {"/dev/sdb1"}, {}},
      {"several devices, quoted",
       "SBD_DEVICE=\"/dev/disk/by-id/a;/dev/disk/by-id/b;/dev/disk/by-id/c\"\n",
       {"/dev/disk/by-id/a", "/dev/disk/by-id/b", "/dev/disk/by-id/c"},
       {}},
      {"spaces around paths and the sign, empty entries",
       "  SBD_DEVICE = \" /dev/sdb1 ;  /dev/sdc1;; \"\n",
       {"/dev/sdb1", "/dev/sdc1"},
       {}},
      {"single quotes", "SBD_DEVICE='/dev/sdb1;/dev/sdc1'\n", {"/dev/sdb1", "/dev/sdc1"}, {}},
      {"paths with dots, colons and dashes",
       "SBD_DEVICE=\"/dev/disk/by-path/pci-0000:00:1f.2-ata-1.0-part1;/dev/mapper/vg-sbd.lv\"\n",
       {"/dev/disk/by-path/pci-0000:00:1f.2-ata-1.0-part1", "/dev/mapper/vg-sbd.lv"},
       {}},
      {"comments, blank lines, other variables",
       "# SBD_DEVICE=/dev/old\n\n; also a comment\nSBD_PACEMAKER=yes\n"
       "SBD_DEVICE=/dev/sdb1 # the shared disk\nSBD_OPTS=\n",
       // As systemd hands it to sbd: the comment is part of the value.
       {"/dev/sdb1 # the shared disk"},
       {}},
      {"a # inside a word is no comment", "SBD_DEVICE=/dev/disk#1\n", {"/dev/disk#1"}, {}},
      // systemd's key is "export SBD_DEVICE", which it drops.
      {"export, CRLF line ends", "export SBD_DEVICE=/dev/sdb1\r\nSBD_WATCHDOG_TIMEOUT=15\r\n", {}, 15},
      {"the later assignment wins", "SBD_DEVICE=/dev/a\nSBD_DEVICE=/dev/b\n", {"/dev/b"}, {}},
      {"diskless: watchdog only", "SBD_WATCHDOG_TIMEOUT=5\nSBD_DEVICE=\n", {}, 5},
      {"no SBD_DEVICE at all", "SBD_PACEMAKER=yes\n", {}, {}},
      {"escaped quote and continued line", "SBD_DEVICE=\"/dev/a\\\";\\\n/dev/b\"\n", {"/dev/a\"", "/dev/b"}, {}},
      {"the same device twice", "SBD_DEVICE=\"/dev/a;/dev/a\"\n", {"/dev/a"}, {}},
      {"empty file", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseSbdConfig(c.text);
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(got.value.devices, c.devices);
    EXPECT_EQ(got.value.watchdogTimeoutSeconds, c.watchdog);
  }
}

TEST(SbdConfig, RefusesWhatItCannotParse) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The text after "line" counts from 1 and points at the opening quote. A negative time is
  // refused as a whole, with the value quoted in the error.
  const Case cases[] = {
      {"SBD_PACEMAKER=yes\nSBD_DEVICE=\"/dev/sdb1\n", "line 2: unterminated double quote"},
      {"SBD_DEVICE='/dev/sdb1\n", "line 1: unterminated single quote"},
      {"SBD_WATCHDOG_TIMEOUT=-1\n", "SBD_WATCHDOG_TIMEOUT is not a number of seconds: \"-1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSbdConfig(c.text).err.text(), c.error);
  }
}

TEST(SbdConfig, FileMissingUnreadableOrBroken) {
  support::ScratchDir dir;
  const std::string good = dir.write("good", "SBD_DEVICE=/dev/sdb1\n");
  const std::string broken = dir.write("broken", "SBD_DEVICE=\"/dev/sdb1\n");
  ::mkdir(dir.path("directory").c_str(), 0755);

  // A missing file is no error: present is false and err stays empty, which lets the collector
  // treat SBD as not in use.
  auto missing = readSbdConfig(dir.path("missing"));
  EXPECT_FALSE(missing.present);
  EXPECT_FALSE(missing.err);

  auto read = readSbdConfig(good);
  EXPECT_TRUE(read.present);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.config.devices, std::vector<std::string>{"/dev/sdb1"});

  // A directory stands for an unreadable file because reading it fails even for root, whom
  // permission bits would not stop. present stays true, so this case is kept apart from a missing
  // file.
  auto unreadable = readSbdConfig(dir.path("directory"));
  EXPECT_TRUE(unreadable.present);
  EXPECT_EQ(unreadable.err.text(), "read " + dir.path("directory") + ": is a directory");

  auto unparsed = readSbdConfig(broken);
  EXPECT_TRUE(unparsed.present);
  EXPECT_EQ(unparsed.err.text(), "parse " + broken + ": line 1: unterminated double quote");
}

// --- device format ---

struct SlotImage {
  // What deviceImage puts into one slot. The index picks the sectors, so slots can be left
  // unallocated by skipping their index.
  std::uint32_t index;
  std::string name;
  signed char message;
};

// Writes v big-endian, highest byte first: 4096 becomes the bytes 00 00 10 00. The string must
// already reach at + 3, as nothing here makes it grow.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// A device as sbd writes it: header, then a slot and a mailbox sector per slot.
std::string deviceImage(std::uint32_t slots, const std::vector<SlotImage>& used, std::uint32_t sector = 512) {
  // One header sector and two sectors per slot: 4 slots of 512 bytes make 9 sectors, 4608 bytes.
  // The zero fill matters, since it marks unused slots and ends short names.
  std::string image((1 + 2 * std::size_t{slots}) * sector, '\0');
  std::memcpy(image.data(), "SBD_SBD_", 8);
  image[8] = 2;
  // The slot count is a single byte, so 255 is the most an image can state; a larger argument
  // would be cut while the image still grew to full size.
  image[9] = static_cast<char>(slots);
  put32(image, 12, sector);
  put32(image, 16, 15);  // watchdog
  put32(image, 20, 2);   // allocate
  put32(image, 24, 1);   // loop
  put32(image, 28, 30);  // msgwait
  image[32] = 1;
  for (const auto& s : used) {
    // Slot 2 starts at sector 5, byte 2560, and its mailbox follows one sector later at byte 3072.
    const std::size_t node = (1 + 2 * std::size_t{s.index}) * sector;
    image[node] = 1;
    // The name starts after the in-use byte. At most 64 bytes are copied and no terminator is
    // added, so a longer name fills the field completely and tests the decoder's own limit.
    std::memcpy(image.data() + node + 1, s.name.data(), std::min<std::size_t>(s.name.size(), 64));
    image[node + sector] = static_cast<char>(s.message);
  }
  return image;
}

TEST(SbdFormat, DecodesHeaderAllocatedSlotsAndMessages) {
  const std::string longName(70, 'n');
  // Slot 1 is left unused, and the name of slot 3 is longer than its field.
  const auto image = deviceImage(4, {{0, "alpha", 0}, {2, "beta", 2}, {3, longName, 9}});
  auto got = decodeSbdDevice(image, 512);
  ASSERT_FALSE(got.err) << got.err.text();
  const SbdHeader& h = got.value.header;
  EXPECT_EQ(h.version, 2u);
  EXPECT_EQ(h.minorVersion, 1u);
  EXPECT_EQ(h.slots, 4u);
  EXPECT_EQ(h.sectorSize, 512u);
  EXPECT_EQ(h.watchdogTimeout, 15u);
  EXPECT_EQ(h.allocateTimeout, 2u);
  EXPECT_EQ(h.loopTimeout, 1u);
  EXPECT_EQ(h.msgwaitTimeout, 30u);
  // Unused slots are left out of the result, so a position in the vector is not a slot number:
  // position 1 holds index 2.
  ASSERT_EQ(got.value.slots.size(), 3u);
  EXPECT_EQ(got.value.slots[0].node, "alpha");
  EXPECT_EQ(got.value.slots[0].message, 0);
  EXPECT_EQ(got.value.slots[1].index, 2u);
  EXPECT_EQ(got.value.slots[1].node, "beta");
  EXPECT_EQ(got.value.slots[1].message, 2);
  // A name is at most 63 bytes, whatever follows it in the sector.
  EXPECT_EQ(got.value.slots[2].node, std::string(63, 'n'));
  EXPECT_EQ(got.value.slots[2].message, 9);
}

TEST(SbdFormat, RefusesInvalidAndShortDevices) {
  const auto good = deviceImage(4, {{0, "alpha", 0}});
  // Returns a changed copy, so each row starts from the same valid image and differs from it in
  // one byte.
  auto patched = [&](std::size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  // The header claims 4096 while decodeSbdDevice is told 512, the device's own sector size.
  std::string otherSector = good;
  put32(otherSector, 12, 4096);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The size check takes its numbers from the header: 255 slots need (1 + 2 * 255) * 512 = 261632
  // bytes. That row also shows that the slot byte is read as unsigned, since as a signed char it
  // would be -1.
  const Case cases[] = {
      {"zeroed", std::string(good.size(), '\0'), "no SBD header (magic not found)"},
      {"empty", "", "truncated: 0 bytes, the header sector needs 512"},
      {"half a header sector", good.substr(0, 256), "truncated: 256 bytes, the header sector needs 512"},
      {"magic off by one byte", patched(7, 'X'), "no SBD header (magic not found)"},
      {"version 1", patched(8, 1), "header version 1, not 2"},
      {"sector size not the device's", otherSector, "header sector size 4096 is not the device's 512"},
      {"slots beyond the device", good.substr(0, 5 * 512), "the header's 4 slots need 4608 bytes, the device has 2560"},
      {"255 slots on a small device", patched(9, static_cast<char>(255)),
       "the header's 255 slots need 261632 bytes, the device has 4608"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeSbdDevice(c.bytes, 512).err.text(), c.error);
  }
}

// --- expose step and collector ---

TEST(SbdExpose, DevicesNeverHideEachOther) {
  SbdConfig config{{"/dev/good", "/dev/zeroed", "/dev/gone"}, 5};
  // One device for each outcome: read and decoded, read but without a header, and not read at all.
  // The flag after the path says whether reading worked.
  std::vector<DeviceOutcome> devices(3);
  devices[0] = {"/dev/good", true, decodeSbdDevice(deviceImage(3, {{0, "alpha", 0}, {1, "beta", 2}}), 512)};
  devices[1] = {"/dev/zeroed", true, decodeSbdDevice(std::string(512 * 7, '\0'), 512)};
  devices[2] = {"/dev/gone", false, {{}, utils::Error::New("open /dev/gone: no such file or directory")}};
  support::CaptureSink sink;
  DataWarnings warnings;
  exposeSbd(sink, config, devices, warnings);

  std::vector<SentSample> want = {
      {"sbd_configured_devices", 3, {}},
      {"sbd_watchdog_timeout_seconds", 5, {}},
      {"sbd_device_readable", 1, {"/dev/good"}},
      {"sbd_device_header_valid", 1, {"/dev/good"}},
      {"sbd_device_watchdog_timeout_seconds", 15, {"/dev/good"}},
      {"sbd_device_msgwait_timeout_seconds", 30, {"/dev/good"}},
      {"sbd_device_allocate_timeout_seconds", 2, {"/dev/good"}},
      {"sbd_device_loop_timeout_seconds", 1, {"/dev/good"}},
      {"sbd_device_slots", 3, {"/dev/good"}},
      {"sbd_device_slots_allocated", 2, {"/dev/good"}},
  };
  // Every allocated slot sends one sample per known message kind, with 1 for the kind it holds and
  // 0 for the others. Message 0 is "clear" and 2 is "reset", which is what the image gives alpha
  // and beta.
  for (const char* node : {"alpha", "beta"}) {
    for (auto kind : kMessageNames) {
      const bool set = std::string(node) == "alpha" ? kind == "clear" : kind == "reset";
      want.push_back({"sbd_slot_message", set ? 1.0 : 0.0, {"/dev/good", node, std::string(kind)}});
    }
  }
  // Without a valid header there is nothing more to tell, so these devices send just the two state
  // samples, and they still come after a good device's full set.
  want.push_back({"sbd_device_readable", 1, {"/dev/zeroed"}});
  want.push_back({"sbd_device_header_valid", 0, {"/dev/zeroed"}});
  want.push_back({"sbd_device_readable", 0, {"/dev/gone"}});
  want.push_back({"sbd_device_header_valid", 0, {"/dev/gone"}});
  EXPECT_EQ(sink.sent(), want);
}

// The same devices and a watchdog: what the collector declares is exactly what they send.
TEST(SbdExpose, DevicesSendExactlyTheDeclaredFamilies) {
  SbdConfig config{{"/dev/good", "/dev/gone"}, 5};
  std::vector<DeviceOutcome> devices(2);
  devices[0] = {"/dev/good", true, decodeSbdDevice(deviceImage(3, {{0, "alpha", 0}}), 512)};
  devices[1] = {"/dev/gone", false, {{}, utils::Error::New("open /dev/gone: no such file or directory")}};
  support::CaptureSink sink;
  DataWarnings warnings;
  exposeSbd(sink, config, devices, warnings);
  // The kernel watchdog's families come from exposeWatchdogs and not from the devices; without
  // this call they would count as declared but unsent.
  KernelWatchdog watchdog{
      .device = "/dev/watchdog0", .timeoutSeconds = 30, .identity = "iTCO_wdt", .state = "active", .deviceNumber = {}};
  exposeWatchdogs(sink, config, std::vector<KernelWatchdog>{watchdog}, warnings);
  // The comparison goes both ways: a family sent without being declared and one declared without
  // being sent both fail the test. A new family therefore needs data here that makes it appear.
  const auto use = support::familyUse(NewSbdCollector({exporter::Config{}, nullptr, {"sbd"}}).value->families(),
                                      sink.samples());
  EXPECT_THAT(use.undeclared, ::testing::IsEmpty());
  EXPECT_THAT(use.unsent, ::testing::IsEmpty());
}

TEST(SbdCollector, ConfigurationDecidesWhetherItRunsAndFails) {
  support::ScratchDir dir;
  ::mkdir(dir.path("directory").c_str(), 0755);
  // SBD's watchdog settings, all unset.
  const SentSample defaults{"sbd_config_info", 1, {"/dev/watchdog", "no", "flush,reboot"}};
  struct Case {
    const char* name;
    std::string file;
    bool fails;
    std::vector<SentSample> samples;
  };
  // The rows are built in order, and the last one relies on it: the regular file written by the
  // "diskless" row serves as its device. A bad device shows up as zeros in the samples while the
  // scrape succeeds; a bad configuration fails the scrape and sends nothing.
  const Case cases[] = {
      {"no file: SBD not in use", dir.path("missing"), false, {}},
      {"diskless", dir.write("diskless", "SBD_WATCHDOG_TIMEOUT=5\n"), false,
       {{"sbd_configured_devices", 0, {}}, {"sbd_watchdog_timeout_seconds", 5, {}}, defaults}},
      {"unreadable", dir.path("directory"), true, {}},
      {"unparsable", dir.write("broken", "SBD_DEVICE='x\n"), true, {}},
      {"a device that is no block device", dir.write("plain", "SBD_DEVICE=" + dir.path("diskless") + "\n"), false,
       {{"sbd_configured_devices", 1, {}},
        {"sbd_device_readable", 0, {dir.path("diskless")}},
        {"sbd_device_header_valid", 0, {dir.path("diskless")}},
        defaults}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No watchdog class: this machine's watchdogs stay out.
    auto collector = NewSbdCollector({exporter::Config{}, nullptr, {"sbd"}, SbdSettings{c.file, dir.path("none")}}).value;
    support::CaptureSink sink;
    auto err = collector->Update(sink, {});
    EXPECT_EQ(static_cast<bool>(err), c.fails) << err.text();
    EXPECT_EQ(sink.sent(), c.samples);
  }
}

// Odd data stays the same from scrape to scrape: each oddity is warned of once.
TEST(SbdExpose, OddSlotsAreWarnedOfOnceOverScrapes) {
  SbdConfig config{{"/dev/odd"}, std::nullopt};
  // Four oddities in four slots: unknown message 99, the name alpha again, a name cut off inside a
  // UTF-8 character, and unknown message 77. The slots still decode without error, as the oddities
  // are dealt with when exposing.
  std::vector<DeviceOutcome> devices{
      {"/dev/odd", true,
       decodeSbdDevice(deviceImage(4, {{0, "alpha", 99}, {1, "alpha", 0}, {2, "caf\xc3", 0}, {3, "beta", 77}}), 512)}};
  ASSERT_FALSE(devices[0].decoded.err) << devices[0].decoded.err.text();
  // Lives outside the loop, as the sink does not, so that later scrapes can know what was already
  // warned of.
  DataWarnings warnings;
  logger::Capture cap(logger::Level::Info);
  for (int scrape = 0; scrape < 3; ++scrape) {
    support::CaptureSink sink;
    exposeSbd(sink, config, devices, warnings);
  }
  // The first and last messages have the same text but come from slots 0 and 3, so a repeat is not
  // judged by the text alone.
  EXPECT_THAT(cap.messages(), ::testing::ElementsAre("SBD slot holds a message of unknown kind",
                                                     "SBD node name in more than one slot, later slots left out",
                                                     "SBD slot's node name is not valid UTF-8, left out",
                                                     "SBD slot holds a message of unknown kind"));
}

// A configuration that stays broken is logged when that begins and when it ends, not per scrape.
TEST(SbdCollector, ABrokenConfigurationIsLoggedWhenItBeginsAndEnds) {
  support::ScratchDir dir;
  exporter::Config config;
  config.SbdConfigFile = dir.write("sbd", "SBD_DEVICE='x\n");
  kit::PacemakerCollector pc;
  // The collector runs inside the PacemakerCollector because its Collect sends the success sample
  // read below, whereas Update alone just returns the error.
  pc.Collectors["sbd"] = NewSbdCollector({config, nullptr, {"sbd"}}).value;
  logger::Capture cap(logger::Level::Info);
  // Runs one full scrape and returns the success value, 1 or 0. The sink is new each time, and
  // "sbd" is the one collector added here, so the first sample is its own.
  auto scrape = [&] {
    support::CaptureSink sink;
    pc.Collect(sink, {});
    return sink.sent("pacemaker_scrape_collector_success").at(0).value;
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(scrape(), 0);
  // Overwrites the same path, so the running collector has to read the file anew at each scrape to
  // recover.
  dir.write("sbd", "SBD_WATCHDOG_TIMEOUT=5\n");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(scrape(), 1);
  auto messages = cap.messages();
  // Forty scrapes, two messages: one for the first failure and one for the first success after it.
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
  EXPECT_THAT(messages[0], ::testing::StartsWith("The sbd collector fails (logged again once it works): "
                                                 "SBD configuration file unusable: "));
  EXPECT_EQ(messages[1], "The sbd collector works again");
}

TEST(SbdDeviceRead, OnlyBlockDevicesAreRead) {
  support::ScratchDir dir;
  const std::string plain = dir.write("plain", std::string(4096, 'x'));
  // Just the presence of an error is checked, as its text depends on which refusal comes first.
  auto file = readDevice(plain);
  // O_DIRECT may be refused by the file system before the device check.
  EXPECT_TRUE(file.err);
  EXPECT_FALSE(file.accessDenied);
  auto missing = readDevice(dir.path("missing"));
  EXPECT_EQ(missing.err.text(), "open " + dir.path("missing") + ": no such file or directory");
  // Access denied is reported apart from other failures, so a path that does not exist must not
  // set it.
  EXPECT_FALSE(missing.accessDenied);
}

// A FIFO stands for a device that hangs: opening it for reading blocks until
// a writer comes, which the test decides.
TEST(SbdDeviceRead, AHangingDeviceCostsTheDeadlineAndGetsNoSecondReader) {
  support::ScratchDir dir;
  const std::string path = dir.path("hangs");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);

  // The deadline has passed before wait is called, so the test gets its answer without delay while
  // the read itself stays blocked in the background.
  PendingRead first(path, std::chrono::steady_clock::now());
  EXPECT_EQ(first.wait().err.text(), "no answer from the device before the scrape's deadline");
  // Still hanging: the next scrape does not queue a second read behind it, however long it may wait.
  PendingRead second(path, std::chrono::steady_clock::time_point::max());
  // With a deadline that never comes, a second read that really waited would hang the test; an
  // answer at all shows that it was turned away because of the first one.
  EXPECT_EQ(second.wait().err.text(), "read " + path + ": an earlier read has not returned yet");

  // The writer's open waits for the hanging reader, which then returns.
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  // The writer must stay open until the loop below is done: a later read of the FIFO would
  // otherwise block on opening it again, and with no deadline to end the wait.
  const utils::ScopeExit closeWriter([writer] { ::close(writer); });
  DeviceBytes later;
  // The first read ends in its own time, so the test polls: up to 1000 tries with 5 ms between
  // them, about five seconds in all.
  for (int i = 0; i < 1000; ++i) {
    later = PendingRead(path, std::chrono::steady_clock::time_point::max()).wait();
    if (later.err.text().find("an earlier read") == std::string::npos) break;
    ::usleep(5000);
  }
  // Read again once the first has returned; a FIFO is no device.
  EXPECT_TRUE(later.err);
  // Needed beside the check above, since a loop that ran out of tries would also leave an error,
  // namely the one about the earlier read.
  EXPECT_EQ(later.err.text().find("an earlier read"), std::string::npos) << later.err.text();
}

}  // namespace
}  // namespace corvane::collectors::sbd
