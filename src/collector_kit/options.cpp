/*
 * Turns what was written for one collector, in YAML or as flag text, into typed option values.
 * Both routes switch on the option's kind and end in the same variant, so a decoder cannot tell
 * them apart except by the source text kept beside each value. The mapping is read first and the
 * flags after it into the same map, which is how a flag replaces a key. The first error ends
 * decoding, and the collector's own decoder runs only when every value has been read.
 */
#include "collector_kit/options.h"

#include <algorithm>

#include "config/duration.h"
#include "config/size.h"
#include "logger/logger.h"
#include "utils/quote.h"

namespace corvane::kit {

namespace {

using config::OptionKind;
using Value = decltype(GivenOption::value);

// The pointer leads into the caller's rows and lasts only as long as they do; null means no row
// has this key.
const config::CollectorOption* findOption(std::span<const config::CollectorOption> options, const std::string& key) {
  const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.key == key; });
  return it == options.end() ? nullptr : &*it;
}

const char* kindText(OptionKind kind) {
  switch (kind) {
    case OptionKind::Duration:
      return "a duration";
    case OptionKind::Size:
      return "a size";
    case OptionKind::List:
      return "a list of texts";
    case OptionKind::Switch:
      return "a boolean";
    case OptionKind::Text:
      break;
  }
  return "a text";
}

// A plain or integer-tagged scalar that reads as a whole number.
bool asInteger(const YAML::Node& node, long long& out) {
  // yaml-cpp tags a plain scalar "?" and a quoted one "!", so 5 is read here as a number while "5"
  // in quotes is left to the duration parser.
  if (!node.IsScalar() || (node.Tag() != "?" && node.Tag() != "tag:yaml.org,2002:int")) return false;
  return YAML::convert<long long>::decode(node, out);
}

bool asBool(const YAML::Node& node, bool& out) {
  // A quoted "true" carries the tag "!" and is refused, so only an unquoted word can be a boolean.
  return node.IsScalar() && node.Tag() != "!" && YAML::convert<bool>::decode(node, out);
}

// The value of `node`, written under `path`, as option `kind` reads it.
utils::Result<Value> fromYaml(OptionKind kind, const YAML::Node& node, const std::string& path) {
  const auto mismatch = [&] {
    return utils::Result<Value>{{}, utils::Error::New(yamlAt(node) + "cannot decode " + path + " (" + kindText(kind) + ")")};
  };
  const auto failed = [&](const utils::Error& err) {
    return utils::Result<Value>{{}, utils::Error::New(yamlAt(node) + path + ": " + err.text())};
  };
  switch (kind) {
    case OptionKind::Text:
      if (!node.IsScalar()) return mismatch();
      return {node.Scalar(), {}};
    case OptionKind::Duration: {
      // A bare number counts nanoseconds, as in every duration key.
      if (long long nanoseconds = 0; asInteger(node, nanoseconds)) return {std::chrono::nanoseconds{nanoseconds}, {}};
      if (!node.IsScalar()) return mismatch();
      auto parsed = config::ParseDuration(node.Scalar());
      if (parsed.err) return failed(parsed.err);
      return {parsed.value, {}};
    }
    case OptionKind::Size: {
      if (!node.IsScalar()) return mismatch();
      auto parsed = config::ParseSize(node.Scalar());
      if (parsed.err) return failed(parsed.err);
      return {SizeValue{parsed.value, node.Scalar()}, {}};
    }
    case OptionKind::List: {
      if (!node.IsSequence()) return mismatch();
      std::vector<std::string> items;
      for (const auto& item : node) {
        // One nested item refuses the whole list, and the message gives the place of the list, not
        // of the item.
        if (!item.IsScalar()) return mismatch();
        items.push_back(item.Scalar());
      }
      return {std::move(items), {}};
    }
    case OptionKind::Switch:
      if (bool on = false; asBool(node, on)) return {on, {}};
      return mismatch();
  }
  return mismatch();
}

// The value of a flag, `source` as named on the command line, as option
// `kind` reads it; the messages are the flag parser's.
utils::Result<Value> fromFlag(OptionKind kind, const std::string& text, const std::string& source) {
  const auto failed = [&](const utils::Error& err) {
    return utils::Result<Value>{
        {}, utils::Error::New("invalid value " + utils::quote(text) + " for flag '" + source + "': " + err.text())};
  };
  switch (kind) {
    case OptionKind::Duration: {
      auto parsed = config::ParseDuration(text);
      if (parsed.err) return failed(parsed.err);
      return {parsed.value, {}};
    }
    case OptionKind::Size: {
      auto parsed = config::ParseSize(text);
      if (parsed.err) return failed(parsed.err);
      return {SizeValue{parsed.value, text}, {}};
    }
    case OptionKind::List: {
      // Comma-separated; blanks around an item and empty items are dropped.
      std::vector<std::string> items;
      std::size_t start = 0;
      // The bound is inclusive so that a last item after a comma is still visited. For "a, ,b" the
      // rounds start at 0, 2 and 4 and yield "a", a blank that is dropped, and "b"; start then
      // becomes 6, past the size of 5, and the loop ends.
      while (start <= text.size()) {
        // Without a further comma find gives npos, which min cuts to the text's end; end + 1 would
        // otherwise wrap to 0 and the loop would never finish.
        const std::size_t end = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, end - start);
        // For an all-blank item this erases everything, and the next line then erases from npos +
        // 1, which is 0, on an empty string.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
      }
      return {std::move(items), {}};
    }
    case OptionKind::Switch:
      // The parser has made it "true" or "false".
      return {text == "true", {}};
    case OptionKind::Text:
      break;
  }
  return {text, {}};
}

}  // namespace

// yaml-cpp counts lines from 0, people from 1.
std::string yamlAt(const YAML::Node& node) { return "yaml: line " + std::to_string(node.Mark().line + 1) + ": "; }

std::string OptionInputs::oldKeyOf(const std::string& key) const {
  const config::CollectorOption* option = findOption(options, key);
  // An option that replaces no flat key goes by its own key, so messages built from a Picked
  // source still have a name.
  return option && !option->oldKey.empty() ? option->oldKey : key;
}

utils::Error DecodeCollectorOptions(const std::string& name, std::span<const config::CollectorOption> options,
                                    const OptionsDecoder& decode, const exporter::Config& config,
                                    const YAML::Node& mapping, const std::map<std::string, std::string>& flags,
                                    CollectorOptions& out) {
  const std::string path = "collectors." + name;
  OptionInputs in{config, options, {}};
  if (mapping.IsDefined() && !mapping.IsNull()) {
    if (!mapping.IsMap()) return utils::Error::New(yamlAt(mapping) + "cannot decode " + path + " (a mapping)");
    for (const auto& entry : mapping) {
      const std::string key = entry.first.Scalar();
      const std::string keyPath = path + "." + key;
      // Taken before the rows are searched, since `enabled` belongs to each collector and is not
      // among its options.
      if (key == "enabled") {
        bool on = false;
        if (!asBool(entry.second, on)) {
          return utils::Error::New(yamlAt(entry.second) + "cannot decode " + keyPath + " (a boolean)");
        }
        out.enabled = on;
        continue;
      }
      const config::CollectorOption* option = findOption(options, key);
      if (!option) return utils::Error::New(yamlAt(entry.first) + "unknown key \"" + keyPath + "\"");
      // A key with no value says nothing, as at the top level.
      if (entry.second.IsNull()) continue;
      auto value = fromYaml(option->kind, entry.second, keyPath);
      if (value.err) return value.err;
      in.given[key] = {keyPath, std::move(value.value)};
    }
  }
  // A flag wins over the mapping's key.
  for (const auto& [key, text] : flags) {
    const config::CollectorOption* option = findOption(options, key);
    // Unlike an unknown key in the mapping, a flag with no matching row is passed over without an
    // error.
    if (!option) continue;
    const std::string source = "--" + config::OptionFlagName(name, key);
    auto value = fromFlag(option->kind, text, source);
    if (value.err) return value.err;
    // The source is replaced along with the value, so later messages name the flag and not the key
    // it beat.
    in.given[key] = {source, std::move(value.value)};
  }
  for (const auto& [key, given] : in.given) {
    // The lookup cannot be null here: both loops above store a key only after finding its row.
    const std::string& oldKey = findOption(options, key)->oldKey;
    if (!oldKey.empty() && config.GivenKeys.contains(oldKey)) {
      LOG_WARN("Old configuration key overridden by a collector's own setting",
               {{"old_key", oldKey}, {"setting", given.source}});
    }
  }
  return decode ? decode(in, out) : utils::Error{};
}

}  // namespace corvane::kit
