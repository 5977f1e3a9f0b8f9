// The flag table shared by the parser and the texts it prints.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane::config::detail {

enum class FlagKind { Help, Text, Bool, Duration, Integer, Action };

struct FlagDef {
  std::string_view name;
  char shortName;  // 0 when there is none
  FlagKind kind;
  std::string_view help;
  std::string_view defaultText;
  bool hidden;
};

std::span<const FlagDef> flagTable();

bool takesValue(const FlagDef& flag);

std::string usageText(std::string_view program);
std::string manPage(std::string_view program);
std::string bashCompletionScript(std::string_view program);
std::string zshCompletionScript(std::string_view program);
// Completions for the word being typed, the last of `words`.
std::string completions(std::span<const std::string> words);

}  // namespace corvane::config::detail
