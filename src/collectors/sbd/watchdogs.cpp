#include "collectors/sbd/watchdogs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "utils/read_file.h"

namespace corvane::collectors::sbd {

namespace {

// N of "watchdogN".
std::optional<unsigned> watchdogNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "watchdog";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return n;
}

// An attribute's text without its line end; none where the driver has no such attribute.
std::optional<std::string> attribute(const std::string& dir, const char* name) {
  auto file = utils::readWholeFile(dir + "/" + name);
  if (file.err) return std::nullopt;
  std::string& text = file.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return std::move(text);
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "major:minor" of the dev attribute.
std::optional<dev_t> deviceNumber(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = number<unsigned>(text.substr(0, colon));
  const auto minor = number<unsigned>(text.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return makedev(*major, *minor);
}

// `path` with the links of its last part followed, as far as they lead
// (a link to a node that is not there is followed all the same).
std::filesystem::path followLinks(std::filesystem::path path) {
  // As many as the kernel follows before it gives up (ELOOP).
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) break;
    const auto target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  return path;
}

// The misc device the kernel names /dev/watchdog.
const dev_t kLegacyWatchdog = makedev(10, 130);

}  // namespace

std::optional<std::vector<KernelWatchdog>> readKernelWatchdogs(const std::string& classDir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(classDir.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<KernelWatchdog> out;
  // A class holds a handful of entries; the bound is for a directory that is not sysfs.
  for (int i = 0; i < 4096; ++i) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const auto n = watchdogNumber(entry->d_name);
    if (!n) continue;
    const std::string at = classDir + "/" + entry->d_name;
    KernelWatchdog w;
    w.device = "/dev/" + std::string(entry->d_name);
    w.number = *n;
    if (auto t = attribute(at, "timeout")) w.timeoutSeconds = number<std::int64_t>(*t);
    w.identity = attribute(at, "identity").value_or("");
    w.state = attribute(at, "state").value_or("");
    if (auto d = attribute(at, "dev")) w.deviceNumber = deviceNumber(*d);
    out.push_back(std::move(w));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return out;
}

std::optional<std::size_t> selectedWatchdog(const std::string& path, const std::vector<KernelWatchdog>& watchdogs) {
  const auto find = [&](auto matches) -> std::optional<std::size_t> {
    const auto it = std::find_if(watchdogs.begin(), watchdogs.end(), matches);
    if (it == watchdogs.end()) return std::nullopt;
    return static_cast<std::size_t>(it - watchdogs.begin());
  };
  const std::filesystem::path resolved = followLinks(path);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    const dev_t rdev = st.st_rdev;
    if (rdev == kLegacyWatchdog) return find([](const KernelWatchdog& w) { return w.number == 0; });
    return find([rdev](const KernelWatchdog& w) { return w.deviceNumber == rdev; });
  }
  if (resolved == "/dev/watchdog") return find([](const KernelWatchdog& w) { return w.number == 0; });
  return find([&](const KernelWatchdog& w) { return resolved == w.device; });
}

}  // namespace corvane::collectors::sbd
