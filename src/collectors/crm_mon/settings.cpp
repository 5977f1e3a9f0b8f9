/*
 * Declares crm_mon's options and decodes them into the run home's settings and crm_mon's own
 * choices. The decoder takes the timeout and output limit first, then the sections, then the reuse
 * age, and returns the first error it meets. Errors carry the source name of the picked value, so
 * the message points at the key the user wrote.
 */
#include "collectors/crm_mon/settings.h"

#include <algorithm>

#include "config/duration.h"
#include "config/size.h"
#include "utils/duration_text.h"

namespace corvane::collectors::crm_mon {

namespace {

using config::OptionKind;

// The separator goes in front of each key once the list has text: "a" and "b" with ", " give "a,
// b", and no keys give an empty string.
std::string sectionList(const std::vector<std::string>& keys, const char* separator) {
  std::string list;
  for (const auto& key : keys) list += (list.empty() ? "" : separator) + key;
  return list;
}

// The limit as given in a new form, else crm_mon_output_limit's text.
utils::Result<kit::Picked<kit::SizeValue>> outputLimit(const kit::OptionInputs& in) {
  // A value in the new form wins, and the flat key's text is then not parsed at all, so a
  // malformed one goes unreported.
  if (in.given.contains("output_limit")) return {in.pick<kit::SizeValue>("output_limit", {}), {}};
  const std::string& text = in.config.CrmMonOutputLimit;
  auto parsed = config::ParseSize(text);
  if (parsed.err) return {{}, utils::Error::Wrap("parsing crm_mon_output_limit failed", parsed.err)};
  // The text is kept beside the parsed size because the run settings need both the byte count and
  // the limit as written.
  return {{{parsed.value, text}, "crm_mon_output_limit"}, {}};
}

// Negative ages are refused, and a positive one under a millisecond, as for
// every duration key.
utils::Error decodeReuseMaxAge(const kit::OptionInputs& in, CrmMonOptions& own) {
  // Absent leaves `own` at its default of zero, which means reuse is off.
  if (!in.given.contains("reuse_status_max_age")) return {};
  const auto age = in.pick<std::chrono::nanoseconds>("reuse_status_max_age", {});
  if (age.value < std::chrono::nanoseconds::zero()) {
    return utils::Error::New(age.source + " must not be negative, got " + utils::FormatDuration(age.value));
  }
  if (utils::Error err = config::CheckNotTiny(age.source, age.value)) return err;
  own.reuseStatusMaxAge = age.value;
  return {};
}

}  // namespace

const std::vector<config::CollectorOption>& crmMonOptions() {
  // A function-local static, built on the first call, so the returned reference stays valid for
  // later callers.
  static const std::vector<config::CollectorOption> options{
      {.key = "timeout",
       .kind = OptionKind::Duration,
       .help = "Longest a scrape, /xml or /html waits for crm_mon, and longest any tool run (drbdsetup too) lives",
       .defaultText = "30s",
       .oldKey = "crm_mon_timeout"},
      {.key = "output_limit",
       .kind = OptionKind::Size,
       .help = "Output of a tool run (crm_mon, drbdsetup) beyond this size fails the run",
       .defaultText = "128MiB",
       .oldKey = "crm_mon_output_limit"},
      {.key = "share_tool_runs",
       .kind = OptionKind::Switch,
       .help = "Requests arriving while a tool runs with the same arguments wait for that run; on by default",
       .oldKey = "share_tool_runs"},
      {.key = "sections",
       .kind = OptionKind::List,
       .help = "The crm_mon sections a scrape exposes, comma-separated",
       .defaultText = sectionList(crmMonDefaultSections(), ","),
       .oldKey = "exposed_sections"},

      {.key = "reuse_status_max_age",
       .kind = OptionKind::Duration,
       .help = "A scrape takes the last crm_mon status again while the CIB's version is unchanged and the status is "
               "younger than this; 0 runs crm_mon on every scrape",
       .defaultText = "0s"},
  };
  return options;
}

utils::Error decodeCrmMonOptions(const kit::OptionInputs& in, kit::CollectorOptions& out) {
  const exporter::Config& c = in.config;
  const auto timeout = in.pick("timeout", c.CrmMonTimeout);
  // Zero is refused here, unlike the reuse age, where zero is the way to switch reuse off.
  if (timeout.value <= std::chrono::nanoseconds::zero()) {
    return utils::Error::New(timeout.source + " must be positive, got " + utils::FormatDuration(timeout.value));
  }
  if (utils::Error err = config::CheckNotTiny(timeout.source, timeout.value)) return err;
  auto limit = outputLimit(in);
  if (limit.err) return limit.err;
  if (limit.value.value.bytes == 0) return utils::Error::New(limit.value.source + " must be positive");
  // Filled before the sections and the reuse age are checked, so after an error `out` may be
  // partly written and must not be used.
  out.runs = kit::RunSettings{.timeout = timeout.value,
                              .outputLimit = limit.value.value.bytes,
                              .outputLimitText = limit.value.value.text,
                              .outputLimitName = limit.value.source,
                              .shareRuns = in.pick("share_tool_runs", c.ShareToolRuns).value};

  CrmMonOptions own;
  if (in.given.contains("sections")) {
    const auto sections = in.pick<std::vector<std::string>>("sections", {});
    const auto& valid = crmMonSections();
    // Names must match a section key exactly; the first unknown one ends decoding. A list that is
    // given but empty passes and is stored as empty, which differs from absent, where
    // exposed_sections decides.
    for (const auto& name : sections.value) {
      if (std::find(valid.begin(), valid.end(), name) != valid.end()) continue;
      return utils::Error::New("unknown section \"" + name + "\" in " + sections.source + " (valid: " +
                               sectionList(valid, ", ") + ")");
    }
    own.sections = sections.value;
  }

  if (utils::Error err = decodeReuseMaxAge(in, own)) return err;
  out.settings = std::move(own);
  return {};
}

}  // namespace corvane::collectors::crm_mon
