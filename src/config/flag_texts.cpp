/*
 * Holds the fixed flags, adds those made from the collectors' rows, and renders the list as usage
 * text, a man page or completion words. FlagList owns the strings behind the generated entries, so
 * the flags it hands out are valid only while it lives. The shell scripts carry no flag names:
 * they call the program back with --completion-bash, and completions() supplies the answer.
 */
#include <array>
#include <cctype>

#include "config/flag_table.h"

namespace corvane::config::detail {

namespace {

// The order here is the order in the help. The parser tells these flags apart by name, so adding
// or renaming one means changing its branches too: a Bool without a branch of its own sets
// useRatelimit, an Integer sets rateLimitSize. The default texts are only displayed; the parser
// does not read them.
constexpr std::array<FlagDef, 18> kFlags{{
    {"help", 'h', FlagKind::Help, "Show context-sensitive help (also try --help-long and --help-man).", "", false},
    {"config", 'c', FlagKind::Text, "Configuration file", "/etc/vornak/corvane.yaml", false},
    {"scrape_uri", 's', FlagKind::Text, "Scrape URI", "", false},
    {"insecure", 0, FlagKind::Bool, "Ignore server certificate if using https, Default: false.", "", false},
    {"rate_limit_interval", 0, FlagKind::Duration, "Rate limit interval (e.g., 1s, 1m)", "1s", false},
    {"rate_limit_size", 0, FlagKind::Integer, "Maximum number of requests per interval", "100", false},
    {"use_ratelimit", 0, FlagKind::Bool, "Enable rate limiting middleware", "", false},
    {"web.config.file", 0, FlagKind::Text,
     "Path to configuration file that can enable TLS or authentication (overrides web_config_file of --config).", "",
     false},
    {"web.listen-address", 0, FlagKind::Text,
     "Address to listen on, as host:port or [IPv6]:port; repeat it for more than one listener (overrides address "
     "and port of --config).",
     "", false},
    {"web.systemd-socket", 0, FlagKind::Bool,
     "Use the listening sockets systemd passes (socket activation) instead of listen addresses.", "", false},
    {"web.telemetry-path", 0, FlagKind::Text, "Path under which to expose metrics (overrides metricsPath of --config).",
     "", false},
    {"web.max-requests", 0, FlagKind::Integer,
     "Requests of the metrics path, /xml and /html in progress at once (overrides max_requests of --config).", "",
     false},
    {"log.level", 0, FlagKind::Text,
     "Only log messages with the given severity or above: debug, info, warn or error (overrides log.level of "
     "--config).",
     "", false},
    {"help-long", 0, FlagKind::Action, "Generate long help.", "", true},
    {"help-man", 0, FlagKind::Action, "Generate a man page.", "", true},
    {"completion-bash", 0, FlagKind::Action, "Output possible completions for the given args.", "", true},
    {"completion-script-bash", 0, FlagKind::Action, "Generate completion script for bash.", "", true},
    {"completion-script-zsh", 0, FlagKind::Action, "Generate completion script for ZSH.", "", true},
}};

// Help texts start 28 characters in: two of indent, 24 for the flag and two of gap.
constexpr std::size_t kFlagColumn = 24;

// Lists are texts joined by commas, so they are shown quoted as texts are.
FlagKind flagKindOf(OptionKind kind) {
  // Without a default label, a compiler that checks enum switches can report a kind added later;
  // until it is handled here, it counts as text.
  switch (kind) {
    case OptionKind::Duration:
      return FlagKind::Duration;
    case OptionKind::Size:
      return FlagKind::Size;
    case OptionKind::Switch:
      return FlagKind::Bool;
    case OptionKind::Text:
    case OptionKind::List:
      break;
  }
  return FlagKind::Text;
}

// Shows the default where there is one, as in =1s, and otherwise the name in capitals, as in
// =SCRAPE_URI. Switches and actions get nothing.
std::string placeholder(const FlagDef& flag) {
  if (!takesValue(flag)) return {};
  if (flag.defaultText.empty()) {
    std::string upper(flag.name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "=" + upper;
  }
  // Appended rather than "=\"" + text, which GCC 12 at -O3 warns about
  // (-Wrestrict, a known false positive).
  const std::string_view quote = flag.kind == FlagKind::Text ? "\"" : "";
  std::string out = "=";
  out.append(quote).append(flag.defaultText).append(quote);
  return out;
}

// "-c, --config=..." or "    --[no-]insecure".
std::string flagColumn(const FlagDef& flag) {
  // The four spaces take the place of "-c, " so that the long names line up; manPage cuts them off
  // again.
  std::string s = flag.shortName ? std::string{'-', flag.shortName} + ", " : "    ";
  s += flag.kind == FlagKind::Bool ? "--[no-]" : "--";
  s += flag.name;
  s += placeholder(flag);
  return s;
}

// An unescaped hyphen may be typeset as a typographic one, which breaks searching for a flag or
// copying it from the page.
std::string roffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A flag line with a long list for its default (the crm_mon sections) is
// wider than a man page: "\:" lets groff break it after each comma of the
// list ("-h, --help" has its space already).
std::string breakAfterCommas(std::string text) {
  // The inserted "\:" contains no comma, so resuming just after the last one found always moves
  // forward.
  for (std::size_t at = text.find(','); at != std::string::npos; at = text.find(',', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] != ' ') text.insert(at + 1, "\\:");
  }
  return text;
}

}  // namespace

std::span<const FlagDef> flagTable() { return kFlags; }

// With no collectors the list is the fixed flags alone, without --collector.disable-defaults. The
// vector grows only during construction, so pointers to its elements stay good afterwards.
FlagList::FlagList(std::span<const CollectorFlag> collectors) {
  flags_.assign(kFlags.begin(), kFlags.end());
  if (collectors.empty()) return;
  flags_.push_back({kDisableDefaults, 0, FlagKind::Bool,
                    "Set all collectors to disabled by default (a collector's own flag or its collectors entry in "
                    "--config turns it on again).",
                    "", false});
  for (const CollectorFlag& c : collectors) {
    // A deque does not move its elements when it grows at the end, so the views taken of these
    // strings stay valid. In a vector, short strings would move along with their inline text.
    const std::string& name = texts_.emplace_back(std::string(kCollectorPrefix) + c.name);
    const std::string& help =
        texts_.emplace_back("Enable the " + c.name + " collector (default: " +
                            (c.defaultEnabled ? "enabled" : "disabled") + "; overrides collectors." + c.name +
                            ".enabled of --config).");
    flags_.push_back({name, 0, FlagKind::Bool, help, "", false});
    for (const CollectorOption& option : c.options) addOption(c.name, option);
  }
}

void FlagList::addOption(const std::string& collector, const CollectorOption& option) {
  const std::string& name = texts_.emplace_back(OptionFlagName(collector, option.key));
  const std::string& help =
      texts_.emplace_back(option.help + " (overrides collectors." + collector + "." + option.key + " of --config).");
  const std::string& defaultText = texts_.emplace_back(option.defaultText);
  flags_.push_back({name, 0, flagKindOf(option.kind), help, defaultText, false});
  // The map's key is a view of the stored name. Collector and key are copied into texts_ as well,
  // so a lookup does not depend on the caller's rows still existing.
  options_[name] = {texts_.emplace_back(collector), texts_.emplace_back(option.key)};
}

const OptionFlag* FlagList::optionOf(const FlagDef& flag) const {
  const auto it = options_.find(flag.name);
  return it == options_.end() ? nullptr : &it->second;
}

// Switches are left out because they take a value only after "=": the parser never consumes the
// following argument for them.
bool takesValue(const FlagDef& flag) {
  return flag.kind == FlagKind::Text || flag.kind == FlagKind::Duration || flag.kind == FlagKind::Integer ||
         flag.kind == FlagKind::Size;
}

std::string usageText(std::string_view program, std::span<const FlagDef> flags) {
  std::string out = "usage: " + std::string(program) + " [<flags>]\n\nFlags:\n";
  for (const FlagDef& flag : flags) {
    if (flag.hidden) continue;
    std::string column = flagColumn(flag);
    out += "  " + column;
    // A flag wider than its column puts its help on the next line, indented to the same place. One
    // of exactly 24 characters still fits.
    if (column.size() > kFlagColumn) {
      out += "\n" + std::string(kFlagColumn + 4, ' ');
    } else {
      out += std::string(kFlagColumn + 2 - column.size(), ' ');
    }
    out += std::string(flag.help) + "\n";
  }
  return out + "\n";
}

std::string manPage(std::string_view program, std::span<const FlagDef> flags) {
  const std::string name = roffEscape(program);
  std::string out = ".TH " + name + " 1 " + CORVANE_VERSION + " \"" + name + "\"\n";
  out += ".SH \"NAME\"\n" + name + " \\- Prometheus exporter for Pacemaker clusters\n";
  out += ".SH \"SYNOPSIS\"\n.TP\n\\fB" + name + " [<flags>]\\fR\n";
  // A flag and its default are one word, often wider than the page
  // leaves it (a path, a list): their lines are left ragged, not stretched.
  out += ".SH \"FLAGS\"\n.ad l\n";
  for (const FlagDef& flag : flags) {
    if (flag.hidden) continue;
    // The escaping has to come first, or it would also escape the backslash of each inserted "\:".
    out += ".TP\n\\fB" + breakAfterCommas(roffEscape(flagColumn(flag).substr(flag.shortName ? 0 : 4))) + "\\fR\n";
    out += roffEscape(flag.help) + "\n";
  }
  // Brings back the justified lines that ".ad l" turned off for the flags.
  out += ".ad b\n";
  return out;
}

// The slice passes the words after the program's name up to the one under the cursor, which
// completions() expects last. With "-o default", bash falls back to file names when nothing
// matches.
std::string bashCompletionScript(std::string_view program) {
  const std::string name(program);
  return "_" + name + "_bash_autocomplete() {\n"
         "    local cur opts\n"
         "    COMPREPLY=()\n"
         "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "    opts=$( \"${COMP_WORDS[0]}\" --completion-bash \"${COMP_WORDS[@]:1:$COMP_CWORD}\" )\n"
         "    COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n"
         "    return 0\n"
         "}\n"
         "complete -F _" + name + "_bash_autocomplete -o default " + name + "\n";
}

// bashcompinit gives zsh the "complete" and "compgen" commands, so the bash script can be appended
// unchanged.
std::string zshCompletionScript(std::string_view program) {
  return "#compdef " + std::string(program) + "\n"
         "autoload -U compinit && compinit\n"
         "autoload -U bashcompinit && bashcompinit\n\n" +
         bashCompletionScript(program);
}

// Only a word that starts with "-" is completed. "--he" yields --help alone, as the other help
// flags are hidden, and the "--no-" forms of switches are not offered.
std::string completions(std::span<const std::string> words, std::span<const FlagDef> flags) {
  const std::string current = words.empty() ? std::string() : words.back();
  if (current.empty() || current.front() != '-') return {};
  std::string out;
  for (const FlagDef& flag : flags) {
    if (flag.hidden) continue;
    const std::string candidate = "--" + std::string(flag.name);
    if (candidate.starts_with(current)) out += candidate + "\n";
  }
  return out;
}

}  // namespace corvane::config::detail

namespace corvane::config {

// Only the key's underscores become dashes: "max_size" of a collector "x" gives
// "collector.x.max-size".
std::string OptionFlagName(std::string_view collector, std::string_view key) {
  std::string name = std::string(detail::kCollectorPrefix).append(collector).append(".");
  for (char c : key) name.push_back(c == '_' ? '-' : c);
  return name;
}

}  // namespace corvane::config
