// The flag table shared by the parser and the texts it prints.
#pragma once

#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/flags.h"

namespace corvane::config::detail {

// Size: a value shown unquoted, as a size is written; only collector options have it.
enum class FlagKind { Help, Text, Bool, Duration, Integer, Size, Action };

struct FlagDef {
  std::string_view name;
  char shortName;  // 0 when there is none
  FlagKind kind;
  std::string_view help;
  std::string_view defaultText;
  bool hidden;
};

// The fixed flags, without the collectors' switches.
std::span<const FlagDef> flagTable();

// A --collector.NAME.OPTION flag: whose option it is.
struct OptionFlag {
  std::string_view collector;
  std::string_view key;
};

// Every flag: the fixed ones and, made from the collectors' rows,
// --collector.disable-defaults and for each a --[no-]collector.NAME followed
// by its options' --collector.NAME.OPTION.
class FlagList {
 public:
  explicit FlagList(std::span<const CollectorFlag> collectors);
  FlagList(const FlagList&) = delete;
  FlagList& operator=(const FlagList&) = delete;
  std::span<const FlagDef> flags() const { return flags_; }
  // The option `flag` sets; null for a flag that is no collector's option.
  const OptionFlag* optionOf(const FlagDef& flag) const;

 private:
  void addOption(const std::string& collector, const CollectorOption& option);

  std::deque<std::string> texts_;  // what the collector flags' views point into
  std::vector<FlagDef> flags_;
  std::map<std::string_view, OptionFlag> options_;  // by flag name
};

inline constexpr std::string_view kCollectorPrefix = "collector.";
inline constexpr std::string_view kDisableDefaults = "collector.disable-defaults";

bool takesValue(const FlagDef& flag);

std::string usageText(std::string_view program, std::span<const FlagDef> flags = flagTable());
std::string manPage(std::string_view program, std::span<const FlagDef> flags = flagTable());
std::string bashCompletionScript(std::string_view program);
std::string zshCompletionScript(std::string_view program);
// Completions for the word being typed, the last of `words`.
std::string completions(std::span<const std::string> words, std::span<const FlagDef> flags = flagTable());

}  // namespace corvane::config::detail
