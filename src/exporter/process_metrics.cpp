/*
 * Reads the process's own figures from /proc/self and the boot time from /proc/stat at each
 * scrape, and sends them as process_* samples. Collect does the reading and the unit conversion;
 * the Parse functions take plain text and return nothing when it lacks the expected shape, so an
 * unusable source leaves out the samples that depend on it and no others. Only the descriptors are
 * kept between scrapes.
 */
#include "exporter/process_metrics.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "exposition/desc.h"
#include "exposition/sample.h"
#include "utils/read_file.h"
#include "utils/scope_exit.h"

namespace corvane::exporter {

namespace {

// The whole word must be decimal digits: an empty word, a sign, a trailing unit as in "12kB" or a
// value past 64 bits gives nothing rather than a partial number.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The words are views into `s`, so they must not outlive the text behind it. Runs of separators
// count as one.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    // After trailing separators `start` is already at the end, and this test keeps an empty word
    // out of the list.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Open descriptors, without the one this count reads the directory through.
std::optional<double> openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  utils::ScopeExit close([dir] { ::closedir(dir); });
  // The open directory is itself listed: with entries 0, 1, 2 and 7, where 7 is this stream, the
  // count is 3.
  const std::string own = std::to_string(::dirfd(dir));
  double n = 0;
  // A process has at most its descriptor limit open; the bound keeps a
  // broken /proc from looping.
  for (long left = 1L << 24; left > 0; --left) {
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name != "." && name != ".." && name != own) ++n;
  }
  return n;
}

struct ProcessDescs {
  exposition::DescPtr cpu = exposition::NewCounterDesc("", "", "process_cpu_seconds_total",
                                                       "Total user and system CPU time spent in seconds.", {});
  exposition::DescPtr openFds = exposition::NewDesc("", "", "process_open_fds", "Number of open file descriptors.", {});
  exposition::DescPtr maxFds =
      exposition::NewDesc("", "", "process_max_fds", "Maximum number of open file descriptors.", {});
  exposition::DescPtr virtualBytes =
      exposition::NewDesc("", "", "process_virtual_memory_bytes", "Virtual memory size in bytes.", {});
  exposition::DescPtr virtualMax = exposition::NewDesc("", "", "process_virtual_memory_max_bytes",
                                                       "Maximum amount of virtual memory available in bytes.", {});
  exposition::DescPtr resident =
      exposition::NewDesc("", "", "process_resident_memory_bytes", "Resident memory size in bytes.", {});
  exposition::DescPtr startTime = exposition::NewDesc("", "", "process_start_time_seconds",
                                                      "Start time of the process since unix epoch in seconds.", {});
};

class ProcessCollector : public exposition::Collector {
 public:
  void Describe(exposition::DescSink& out) override {
    // This list is written by hand, so a descriptor added to ProcessDescs has to be added here as
    // well.
    for (const auto* d : {&descs_.cpu, &descs_.openFds, &descs_.maxFds, &descs_.virtualBytes, &descs_.virtualMax,
                          &descs_.resident, &descs_.startTime}) {
      out.Send(*d);
    }
  }

  void Collect(exposition::MetricSink& out, const utils::RequestContext&) override {
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    // sysconf answers -1 when it fails, so the check on `ticks` keeps a meaningless divisor out of
    // the CPU and start times.
    if (auto stat = readStat(); stat && ticks > 0) {
      // Both counts are in clock ticks: 250 user and 50 system ticks at 100 a second make 3
      // seconds.
      out.Send(exposition::MustNewConstCounter(
          descs_.cpu, static_cast<double>(stat->userTicks + stat->systemTicks) / ticks, {}));
      out.Send(exposition::MustNewConstGauge(descs_.virtualBytes, static_cast<double>(stat->virtualBytes), {}));
      out.Send(exposition::MustNewConstGauge(descs_.resident, static_cast<double>(stat->residentPages) * page, {}));
      // The kernel gives the start time in ticks since boot, so the boot time is needed to place
      // it on the epoch: boot at 1700000000 plus 12345 ticks at 100 a second is 1700000123.45.
      auto boot = ParseBootTime(utils::readWholeFile("/proc/stat").text);
      if (boot) {
        out.Send(exposition::MustNewConstGauge(descs_.startTime,
                                               *boot + static_cast<double>(stat->startTicks) / ticks, {}));
      }
    }
    if (auto fds = openDescriptors()) out.Send(exposition::MustNewConstGauge(descs_.openFds, *fds, {}));
    const auto limits = utils::readWholeFile("/proc/self/limits");
    if (!limits.err) {
      if (auto v = ParseSoftLimit(limits.text, "Max open files")) {
        out.Send(exposition::MustNewConstGauge(descs_.maxFds, *v, {}));
      }
      if (auto v = ParseSoftLimit(limits.text, "Max address space")) {
        out.Send(exposition::MustNewConstGauge(descs_.virtualMax, *v, {}));
      }
    }
  }

 private:
  static std::optional<ProcStat> readStat() {
    auto file = utils::readWholeFile("/proc/self/stat");
    if (file.err) return std::nullopt;
    return ParseProcStat(file.text);
  }

  ProcessDescs descs_;
};

}  // namespace

std::optional<ProcStat> ParseProcStat(std::string_view text) {
  // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one: "7 (a) b) S 1" leaves "S 1".
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // Fields from the third (the state) on; the n-th field is at n - 3.
  const auto f = words(text.substr(close + 1));
  // The highest index read below is 21, the resident pages in field 24, so 22 words must be
  // present.
  if (f.size() < 22) return std::nullopt;
  auto utime = number(f[11]), stime = number(f[12]), start = number(f[19]), vsize = number(f[20]),
       rss = number(f[21]);
  if (!utime || !stime || !start || !vsize || !rss) return std::nullopt;
  return ProcStat{*utime, *stime, *start, *vsize, *rss};
}

std::optional<double> ParseBootTime(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; `at` then moves past the size and
    // the loop stops.
    if (end == std::string_view::npos) end = text.size();
    const auto w = words(text.substr(at, end - at));
    if (w.size() == 2 && w[0] == "btime") {
      if (auto v = number(w[1])) return static_cast<double>(*v);
      return std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<double> ParseSoftLimit(std::string_view text, std::string_view row) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The row name is followed by two or more spaces, then the soft limit.
    if (!line.starts_with(row) || line.size() <= row.size() || line[row.size()] != ' ') continue;
    // For "Max open files  1024  4096  files" the words are 1024, 4096 and files, and the first is
    // the soft limit.
    const auto w = words(line.substr(row.size()));
    if (w.empty()) return std::nullopt;
    // No limit is reported as the largest unsigned 64-bit value, which a double rounds to 2^64.
    if (w[0] == "unlimited") return 18446744073709551615.0;
    if (auto v = number(w[0])) return static_cast<double>(*v);
    return std::nullopt;
  }
  return std::nullopt;
}

std::shared_ptr<exposition::Collector> NewProcessCollector() { return std::make_shared<ProcessCollector>(); }

}  // namespace corvane::exporter
