/*
 * Checks how kernel watchdogs are read from a class directory, how a configured path picks one of
 * them, and how the collector publishes both. The directories, links and device nodes are made in
 * a scratch directory, so the results do not depend on the watchdogs of the machine. Selection
 * answers with an index into the list it was given, or with nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collectors/sbd/collector.h"
#include "collectors/sbd/settings.h"
#include "collectors/sbd/watchdogs.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace corvane::collectors::sbd {
namespace {

using support::SentSample;

// A watchdog as sysfs shows it: a directory of attribute files, each only where given.
void fakeWatchdog(const support::ScratchDir& dir, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& attributes) {
  // Made before the attributes are written, so that an empty attribute list still leaves a
  // watchdog's directory to find.
  std::filesystem::create_directories(dir.dir() / "class" / name);
  for (const auto& [file, text] : attributes) dir.write("class/" + name + "/" + file, text);
}

// Sets only the path and the number, which is enough for selection by name; a test that selects by
// device number fills that in itself.
KernelWatchdog numbered(unsigned n) {
  KernelWatchdog w;
  w.device = "/dev/watchdog" + std::to_string(n);
  w.number = n;
  return w;
}

TEST(KernelWatchdogs, ReadWhatSysfsHolds) {
  support::ScratchDir dir;
  // Written first but expected last: the result is ordered by number, whereas ordering by text
  // would put watchdog10 ahead of watchdog2.
  fakeWatchdog(dir, "watchdog10", {{"timeout", "60\n"}, {"identity", "softdog\n"}, {"state", "inactive\n"}});
  fakeWatchdog(dir, "watchdog0",
               {{"timeout", "30\n"}, {"identity", "iTCO_wdt\n"}, {"state", "active\n"}, {"dev", "247:0\n"}});
  // A driver without the sysfs attributes.
  fakeWatchdog(dir, "watchdog2", {{"dev", "247:2\n"}});
  // Text that is no number costs only the timeout; the watchdog itself stays in the list.
  fakeWatchdog(dir, "watchdog3", {{"timeout", "soon\n"}});
  // A name counts only as "watchdog" followed by digits to its end, so these four are passed over
  // and four of the eight directories remain.
  for (const char* other : {"watchdog", "watchdogs", "watchdog1x", "power"}) fakeWatchdog(dir, other, {});

  auto got = readKernelWatchdogs(dir.path("class"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 4u);
  const auto& w = *got;
  EXPECT_EQ(w[0].device, "/dev/watchdog0");
  EXPECT_EQ(w[0].timeoutSeconds, 30);
  EXPECT_EQ(w[0].identity, "iTCO_wdt");
  EXPECT_EQ(w[0].state, "active");
  // The attribute's "247:0" is major and minor, joined here into the form that stat() reports for
  // a device node.
  EXPECT_EQ(w[0].deviceNumber, makedev(247, 0));
  EXPECT_EQ(w[1].device, "/dev/watchdog2");
  EXPECT_EQ(w[1].timeoutSeconds, std::nullopt);
  EXPECT_EQ(w[1].identity, "");
  EXPECT_EQ(w[1].state, "");
  EXPECT_EQ(w[2].device, "/dev/watchdog3");
  EXPECT_EQ(w[2].timeoutSeconds, std::nullopt);
  EXPECT_EQ(w[3].device, "/dev/watchdog10");
  EXPECT_EQ(w[3].timeoutSeconds, 60);
  EXPECT_EQ(w[3].deviceNumber, std::nullopt);

  // A class directory that is not there gives a result that tests false, which callers can tell
  // from an empty list.
  EXPECT_FALSE(readKernelWatchdogs(dir.path("missing")));
}

TEST(KernelWatchdogs, SelectedByNameAfterLinks) {
  support::ScratchDir dir;
  // Number 7 sits at index 2, so a selection that returned the watchdog's number instead of its
  // index would fail below.
  const std::vector<KernelWatchdog> watchdogs{numbered(0), numbered(1), numbered(7)};
  std::filesystem::create_symlink("/dev/watchdog7", dir.path("absolute"));
  // A relative target is resolved from the link's own directory, so this takes two steps:
  // relative, absolute, /dev/watchdog7.
  std::filesystem::create_symlink("absolute", dir.path("relative"));
  // A link to itself never reaches a target; selection has to end with nothing instead of
  // following it forever.
  std::filesystem::create_symlink("loop", dir.path("loop"));
  struct Case {
    std::string path;
    std::optional<std::size_t> want;
  };
  // The bare /dev/watchdog stands for number 0, here index 0. A number that is not in the list
  // selects nothing, and neither does a path to some other device.
  const Case cases[] = {
      {"/dev/watchdog1", 1},
      {"/dev/watchdog", 0},
      {"/dev/watchdog7", 2},
      {"/dev/watchdog3", std::nullopt},
      {"/dev/null", std::nullopt},
      {"/dev/loop0 # LUN", std::nullopt},
      {"", std::nullopt},
      {dir.path("absolute"), 2},
      {dir.path("relative"), 2},
      {dir.path("loop"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(selectedWatchdog(c.path, watchdogs), c.want);
  }
}

// Device nodes of a number kept for local use (char major 60), made and
// looked at, never opened.
TEST(KernelWatchdogs, SelectedByDeviceNumber) {
  if (::geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  support::ScratchDir dir;
  std::vector<KernelWatchdog> watchdogs{numbered(0), numbered(1)};
  // With numbers filled in, nodes whose names say nothing about a watchdog can be matched.
  watchdogs[0].deviceNumber = makedev(60, 0);
  watchdogs[1].deviceNumber = makedev(60, 1);
  ASSERT_EQ(::mknod(dir.path("custom").c_str(), S_IFCHR | 0600, makedev(60, 1)), 0);
  // Same major but a minor that neither watchdog has, so the whole number must match, not just the
  // driver's part.
  ASSERT_EQ(::mknod(dir.path("other").c_str(), S_IFCHR | 0600, makedev(60, 9)), 0);
  ASSERT_EQ(::mknod(dir.path("watchdog0").c_str(), S_IFCHR | 0600, makedev(60, 1)), 0);
  // The kernel's /dev/watchdog is the misc device it binds to watchdog0.
  ASSERT_EQ(::mknod(dir.path("legacy").c_str(), S_IFCHR | 0600, makedev(10, 130)), 0);
  std::filesystem::create_symlink("custom", dir.path("link"));
  EXPECT_EQ(selectedWatchdog(dir.path("custom"), watchdogs), 1u);
  EXPECT_EQ(selectedWatchdog(dir.path("link"), watchdogs), 1u);
  EXPECT_EQ(selectedWatchdog(dir.path("other"), watchdogs), std::nullopt);
  // The number decides, not the name.
  EXPECT_EQ(selectedWatchdog(dir.path("watchdog0"), watchdogs), 1u);
  // 10:130 equals neither 60:0 nor 60:1, so this match comes from the special case for the misc
  // device, not from the list's numbers.
  EXPECT_EQ(selectedWatchdog(dir.path("legacy"), watchdogs), 0u);
}

TEST(KernelWatchdogs, CollectorPublishesThemWithTheSelectedOne) {
  support::ScratchDir dir;
  fakeWatchdog(dir, "watchdog0", {{"timeout", "30\n"}, {"identity", "iTCO_wdt\n"}, {"state", "inactive\n"}});
  fakeWatchdog(dir, "watchdog1", {{"timeout", "10\n"}, {"identity", "softdog\n"}, {"state", "active\n"}});
  // Without attributes the timeout sample is left out, while the info sample is still sent with
  // empty labels.
  fakeWatchdog(dir, "watchdog2", {});
  const std::string config = dir.write(
      "sbd", "SBD_WATCHDOG_DEV=/dev/watchdog1\nSBD_WATCHDOG_TIMEOUT=10\nSBD_DELAY_START=yes\n"
             "SBD_TIMEOUT_ACTION=crashdump\n");
  struct Case {
    const char* name;
    std::string classDir;
    std::vector<SentSample> samples;
  };
  // These come from the settings file alone and are expected first, whether or not the class
  // directory exists.
  const std::vector<SentSample> common{
      {"sbd_configured_devices", 0, {}},
      {"sbd_watchdog_timeout_seconds", 10, {}},
      {"sbd_config_info", 1, {"/dev/watchdog1", "yes", "crashdump"}},
  };
  const Case cases[] = {
      {"three watchdogs", dir.path("class"),
       {{"sbd_kernel_watchdog_timeout_seconds", 30, {"/dev/watchdog0"}},
        {"sbd_kernel_watchdog_info", 1, {"/dev/watchdog0", "iTCO_wdt", "inactive"}},
        {"sbd_kernel_watchdog_selected", 0, {"/dev/watchdog0"}},
        {"sbd_kernel_watchdog_timeout_seconds", 10, {"/dev/watchdog1"}},
        {"sbd_kernel_watchdog_info", 1, {"/dev/watchdog1", "softdog", "active"}},
        {"sbd_kernel_watchdog_selected", 1, {"/dev/watchdog1"}},
        {"sbd_kernel_watchdog_info", 1, {"/dev/watchdog2", "", ""}},
        {"sbd_kernel_watchdog_selected", 0, {"/dev/watchdog2"}}}},
      {"no watchdog class", dir.path("none"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto collector = NewSbdCollector({exporter::Config{}, nullptr, {"sbd"}, SbdSettings{config, c.classDir}}).value;
    support::CaptureSink sink;
    auto err = collector->Update(sink, {});
    // A missing class directory is no error for the collector, although readKernelWatchdogs
    // reports it as one; only the kernel samples are absent.
    EXPECT_FALSE(err) << err.text();
    auto want = common;
    want.insert(want.end(), c.samples.begin(), c.samples.end());
    // Compares whole lists, so the order of the samples counts as well as their values.
    EXPECT_EQ(sink.sent(), want);
  }
}

}  // namespace
}  // namespace corvane::collectors::sbd
