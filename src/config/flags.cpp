// A small parser of our own: no packaged library gives these exact messages
// and rules (boolean "no-" prefix, truncating integers, hidden generators).
#include "config/flags.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "config/duration.h"
#include "config/flag_table.h"
#include "logger/logger.h"
#include "utils/quote.h"

namespace corvane::config {

namespace {

using detail::FlagKind;
using detail::FlagDef;

// The one flag that may be given more than once: each adds a listener.
constexpr std::string_view kListenAddress = "web.listen-address";

// The last part of argv[0], with trailing slashes ignored: "/usr/bin/corvane/" gives "corvane". An
// empty argv[0] gives ".", and a missing or null one the fixed name.
std::string programName(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr) return "corvane";
  std::string_view path = argv[0];
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The result points into the list that was searched, so it is good only as long as that list is
// neither changed nor destroyed.
const FlagDef* findLong(std::span<const FlagDef> flags, std::string_view name) {
  for (const FlagDef& flag : flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

const FlagDef* findShort(std::span<const FlagDef> flags, char name) {
  for (const FlagDef& flag : flags) {
    if (flag.shortName != 0 && flag.shortName == name) return &flag;
  }
  return nullptr;
}

// A decimal number, also with a fraction or an exponent; its whole part.
// Returns why the text is refused, or an empty text.
std::string parseInteger(std::string_view text, std::int64_t& out) {
  // The form is checked by hand first because from_chars alone would also accept "inf" and "nan",
  // and would stop quietly before trailing text.
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // One digit on either side of the dot is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return "not a number";
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return "not a number";
  }
  if (i != s.size()) return "not a number";

  // from_chars takes no leading "+".
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small to show is zero; too large is refused.
    const auto exponent = number.find_first_of("eE");
    // The exponent's sign tells the two cases apart: "1e-400" becomes 0, "1e400" is refused.
    // Reading the character after the "e" is within bounds, since the check above required digits
    // there.
    if (exponent == std::string_view::npos || number[exponent + 1] != '-') return "out of range";
    value = 0;
  } else if (ec != std::errc() || end != number.data() + number.size()) return "not a number";
  value = std::trunc(value);
  // Casting a double outside the int64 range is undefined, so -2^63 is allowed and 2^63 is not.
  // Within it, "1e3" gives 1000, and "-2.9" has already been cut to -2.
  if (!(value >= -0x1p63 && value < 0x1p63)) return "out of range";
  out = static_cast<std::int64_t>(value);
  return {};
}

// Accepts just these spellings, so "yes" and "on" are refused, and leaves `out` untouched when it
// returns false.
bool parseBool(std::string_view text, bool& out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == f) return out = false, true;
  }
  return false;
}

// Parses one command line and is meant for a single run(), since flags, seen names and errors pile
// up in its members. scan() only collects; run() then decides which of the action, the error or
// the flags becomes the outcome. Nothing is printed here, and an unset exit code means that the
// program should go on.
class Parser {
 public:
  Parser(int argc, const char* const* argv, std::span<const CollectorFlag> collectors)
      : program_(programName(argc, argv)), table_(collectors) {
    // A null entry becomes an empty argument, which scan() refuses like any other positional one,
    // unless a flag takes it as its value.
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
  }

  ParseOutcome run() {
    ParseOutcome outcome;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      // Answered before the scan because the words that follow are a half-typed command line,
      // which scan() might refuse.
      if (args_[i] == "--completion-bash") {
        std::vector<std::string> words(args_.begin() + static_cast<std::ptrdiff_t>(i) + 1, args_.end());
        outcome.out = detail::completions(words, table_.flags());
        outcome.exitCode = 0;
        return outcome;
      }
    }

    scan();

    // An action goes before both kinds of error, so "--log.level=x --help" still prints the help.
    // Usage goes to the error text, the generated page and scripts to the output text.
    if (action_ != nullptr) {
      outcome.exitCode = 0;
      if (action_->kind == FlagKind::Help || action_->name == "help-long") {
        outcome.err = detail::usageText(program_, table_.flags());
      } else if (action_->name == "help-man") {
        outcome.out = detail::manPage(program_, table_.flags());
      } else if (action_->name == "completion-script-bash") {
        outcome.out = detail::bashCompletionScript(program_);
      } else {
        // Only --completion-script-zsh is left at this point: --completion-bash was answered
        // before the scan, and with "=" and a value scan() refuses it.
        outcome.out = detail::zshCompletionScript(program_);
      }
      return outcome;
    }
    // A malformed command line is reported ahead of a rejected value, even one that came earlier:
    // "--log.level=x --nope" complains of the unknown flag.
    const std::string& error = !parseError_.empty() ? parseError_ : valueError_;
    if (!error.empty()) {
      outcome.exitCode = 1;
      outcome.err = program_ + ": error: " + error + ", try --help\n";
      return outcome;
    }
    outcome.flags = flags_;
    return outcome;
  }

 private:
  // Reads the arguments left to right. A malformed command line stops the
  // scan; a rejected value or a repeat is only remembered, so that help
  // named anywhere before the stop still wins.
  void scan() {
    bool positionalOnly = false;
    std::size_t i = 0;
    // Takes the next argument whatever it looks like, so "--config --help" sets the file name to
    // "--help". At the end of the line the value stays unset.
    auto nextValue = [&](std::optional<std::string>& value) {
      if (i < args_.size()) value = args_[i++];
    };
    while (i < args_.size()) {
      const std::string arg = args_[i++];
      if (!positionalOnly && arg == "--") {
        positionalOnly = true;
        continue;
      }
      // No positional arguments are accepted, so after "--" anything further is an error. A lone
      // "-" and an empty argument count as positional too.
      if (positionalOnly || arg.size() < 2 || arg.front() != '-') {
        parseError_ = "unexpected argument '" + arg + "'";
        return;
      }

      if (arg.starts_with("--")) {
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // Split at the first "=", so "--config=a=b" has the value "a=b". "--config=" has an empty
        // value, which still counts as given and leaves the next argument alone.
        if (const auto eq = name.find('='); eq != std::string::npos) {
          value = name.substr(eq + 1);
          name.resize(eq);
        }
        bool negated = false;
        const FlagDef* flag = findLong(table_.flags(), name);
        // The full name is tried first, so a flag whose own name starts with "no-" would be found
        // as itself. Only switches can be negated: "--no-config" is an unknown flag.
        if (flag == nullptr && name.starts_with("no-")) {
          flag = findLong(table_.flags(), name.substr(3));
          negated = flag != nullptr;
          if (flag != nullptr && flag->kind != FlagKind::Bool) flag = nullptr;
        }
        const std::string token = "--" + name;
        if (flag == nullptr) {
          parseError_ = "unknown long flag '" + token + "'";
          return;
        }
        if (detail::takesValue(*flag) && !value) {
          nextValue(value);
          if (!value) {
            parseError_ = "expected argument for flag '" + token + "'";
            return;
          }
        }
        if (!detail::takesValue(*flag) && flag->kind != FlagKind::Bool && value) {
          parseError_ = "unexpected value for flag '" + token + "'";
          return;
        }
        record(*flag, token, value, negated);
        continue;
      }

      // Short flags can share one dash. A flag that takes a value uses up the rest of the
      // argument, or the next argument when nothing is left: "-cfile" and "-c file" mean the same,
      // and in "-hc file" the help comes first.
      for (std::size_t j = 1; j < arg.size();) {
        const std::string token = std::string{'-', arg[j]};
        const FlagDef* flag = findShort(table_.flags(), arg[j++]);
        if (flag == nullptr) {
          parseError_ = "unknown short flag '" + token + "'";
          return;
        }
        std::optional<std::string> value;
        if (detail::takesValue(*flag)) {
          if (j < arg.size()) {
            value = arg.substr(j);
            j = arg.size();
          } else {
            nextValue(value);
          }
          if (!value) {
            parseError_ = "expected argument for flag '" + token + "'";
            return;
          }
        }
        record(*flag, token, value, false);
      }
    }
  }

  void record(const FlagDef& flag, const std::string& token, const std::optional<std::string>& value, bool negated) {
    // Names are compared, not spellings, so "-c a --config b" and "--insecure --no-insecure" are
    // both repeats. The first value stays, and the error is kept for run().
    if (!seen_.insert(flag.name).second && flag.name != kListenAddress) {
      valueFailure("flag '" + std::string(flag.name) + "' cannot be repeated");
      return;
    }
    // Must come before the switch on kinds: a collector's duration option would otherwise
    // overwrite the rate limit interval.
    if (const detail::OptionFlag* option = table_.optionOf(flag)) {
      recordOption(*option, flag, token, value, negated);
      return;
    }
    switch (flag.kind) {
      case FlagKind::Help:
      case FlagKind::Action:
        // The first action on the line wins: "--help --help-man" prints the usage.
        if (action_ == nullptr) action_ = &flag;
        return;
      case FlagKind::Text:
        // There is a value to dereference here, because scan() stops at a flag that lacks the one
        // it needs.
        recordText(flag, token, *value);
        return;
      case FlagKind::Bool: {
        const std::optional<bool> given = switchValue(token, value, negated);
        if (!given) return;
        const bool on = *given;
        // This name begins with the collector prefix as well, so it is tested first; otherwise it
        // would be stored as a collector called "disable-defaults".
        if (flag.name == detail::kDisableDefaults) {
          flags_.collectorsDisableDefaults = on;
        } else if (flag.name.starts_with(detail::kCollectorPrefix)) {
          flags_.collectors[std::string(flag.name.substr(detail::kCollectorPrefix.size()))] = on;
        } else {
          (flag.name == "insecure"             ? flags_.insecure
           : flag.name == "web.systemd-socket" ? flags_.systemdSocket
                                               : flags_.useRatelimit) = on;
        }
        return;
      }
      case FlagKind::Duration: {
        auto parsed = ParseDuration(*value);
        if (parsed.err) {
          valueFailure("invalid value " + utils::quote(*value) + " for flag '" + token + "': " + parsed.err.text());
          return;
        }
        flags_.rateLimitInterval = parsed.value;
        return;
      }
      case FlagKind::Size:  // only options have it
        return;
      case FlagKind::Integer: {
        std::int64_t number = 0;
        if (std::string why = parseInteger(*value, number); !why.empty()) {
          valueFailure("invalid value " + utils::quote(*value) + " for flag '" + token + "': " + why);
          return;
        }
        // The request limit is later cast to int by applyFlagOverrides, so it is held to that
        // range here. The rate limit keeps all 64 bits.
        if (flag.name != "web.max-requests") {
          flags_.rateLimitSize = number;
        } else if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
          valueFailure("invalid value " + utils::quote(*value) + " for flag '" + token + "': out of range");
        } else {
          flags_.maxRequests = number;
        }
        return;
      }
    }
  }

  void recordText(const FlagDef& flag, const std::string& token, const std::string& value) {
    if (flag.name == "config") {
      flags_.config = value;
    } else if (flag.name == "scrape_uri") {
      flags_.scrapeUri = value;
      // The separate mark tells an empty value, as in "--scrape_uri=", from a flag that was not
      // given.
      flags_.scrapeUriGiven = true;
    } else if (flag.name == "web.config.file") {
      flags_.webConfigFile = value;
      flags_.webConfigFileGiven = true;
    } else if (flag.name == kListenAddress) {
      flags_.listenAddresses.push_back(value);
    } else if (flag.name == "web.telemetry-path") {
      flags_.telemetryPath = value;
    } else if (flag.name == "log.level") {
      if (!logger::FlagLevel(value)) {
        valueFailure("invalid value " + utils::quote(value) + " for flag '" + token +
                     "': not one of debug, info, warn, error");
        return;
      }
      flags_.logLevel = value;
    }
  }

  // --[no-]NAME or --NAME=BOOL; nothing, with the failure noted, for a bad value.
  std::optional<bool> switchValue(const std::string& token, const std::optional<std::string>& value, bool negated) {
    bool on = !negated;
    // A negated switch takes no value at all: "--no-insecure=false" is refused, while
    // "--insecure=false" turns it off.
    if (value && (negated || !parseBool(*value, on))) {
      valueFailure("invalid value " + utils::quote(*value) + " for flag '" + token + "': not a boolean");
      return std::nullopt;
    }
    return on;
  }

  // A collector's option keeps its text: its row decodes and checks it at
  // set-up. Only a switch's value is checked here, as every switch's is.
  void recordOption(const detail::OptionFlag& option, const FlagDef& flag, const std::string& token,
                    const std::optional<std::string>& value, bool negated) {
    std::string text = value.value_or("");
    if (flag.kind == FlagKind::Bool) {
      const std::optional<bool> on = switchValue(token, value, negated);
      if (!on) return;
      // Every accepted spelling is reduced to one of two words, so "=T", "=1" and the bare flag
      // all reach the collector's row as "true".
      text = *on ? "true" : "false";
    }
    // Stored under the key as the collector's option spells it, underscores included, and not in
    // the dashed form of the flag.
    flags_.collectorOptions[std::string(option.collector)][std::string(option.key)] = std::move(text);
  }

  void valueFailure(std::string message) {
    // Only the first rejected value is kept, so the message names the leftmost mistake of this
    // kind.
    if (valueError_.empty()) valueError_ = std::move(message);
  }

  std::string program_;
  // action_ points into this table and seen_ holds views of its names, so it has to stay in place
  // and unchanged for the whole parse.
  detail::FlagList table_;
  std::vector<std::string> args_;
  Flags flags_;
  std::set<std::string_view> seen_;
  const FlagDef* action_ = nullptr;
  std::string parseError_;
  std::string valueError_;
};

}  // namespace

ParseOutcome ParseFlags(int argc, const char* const* argv, std::span<const CollectorFlag> collectors) {
  return Parser(argc, argv, collectors).run();
}

// Returns only when the program should go on. Help, generated texts and errors are printed and end
// the process with the parser's exit code, before the shared flags are touched.
const Flags& ParseFlagsOrExit(int argc, const char* const* argv, std::span<const CollectorFlag> collectors) {
  ParseOutcome outcome = ParseFlags(argc, argv, collectors);
  if (outcome.exitCode) {
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(*outcome.exitCode);
  }
  flags() = outcome.flags;
  return flags();
}

// Built on the first call, so it can be used during static initialisation as well. The object is
// plain shared state without a lock: parse the command line before starting threads that read it.
Flags& flags() {
  static Flags values;
  return values;
}

}  // namespace corvane::config
