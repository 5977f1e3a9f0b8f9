// The kernel's watchdogs as sysfs describes them (<class>/watchdogN/ with
// identity, timeout, state and dev, where the driver provides them), and
// which of them a watchdog path such as SBD_WATCHDOG_DEV names. Only sysfs
// attributes and the path's links and inode are read: a watchdog's device
// node is never opened, since opening one arms it, and a watchdog armed and
// not fed resets the node.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::collectors::sbd {

// Where the kernel lists its watchdogs.
inline constexpr const char* kWatchdogClass = "/sys/class/watchdog";

struct KernelWatchdog {
  // "/dev/watchdogN", the node udev makes for it.
  std::string device;
  unsigned number = 0;
  // Each where the driver provides it; identity and state empty otherwise.
  std::optional<std::int64_t> timeoutSeconds;
  std::string identity;
  std::string state;
  std::optional<dev_t> deviceNumber;
};

// Every watchdogN under `classDir`, by N; none when there is no such
// directory (no watchdog driver, or sysfs without the class).
std::optional<std::vector<KernelWatchdog>> readKernelWatchdogs(const std::string& classDir);

// Which of `watchdogs` `path` names once its symbolic links are followed: by
// device number when it is a character device, else by its name
// (/dev/watchdogN, and /dev/watchdog for watchdog0, the one the kernel binds
// that name to). None for /dev/null (no watchdog) and any other path.
std::optional<std::size_t> selectedWatchdog(const std::string& path, const std::vector<KernelWatchdog>& watchdogs);

}  // namespace corvane::collectors::sbd
