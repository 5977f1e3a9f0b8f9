// A collector's own settings: its keys under `collectors.NAME` in the
// configuration file and its --collector.NAME.OPTION flags, both made from
// the option rows its CollectorRow lists (config::CollectorOption). The
// framework decodes what is written by the option's kind, picks the form
// that wins, refuses unknown keys and warns of an old key overridden; the
// collector's own decoder (in its folder) checks the values and keeps them.
//
// Which form wins, for each option: its flag, else its key in the
// collector's mapping, else the flat top-level key it replaces (oldKey),
// else the default. An old key written out next to one of the new forms is
// logged at warn once, at set-up, naming both.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "collector_kit/run_settings.h"
#include "config/exporter_config.h"
#include "config/flags.h"
#include "utils/error.h"

namespace corvane::kit {

// A size as written and in bytes.
struct SizeValue {
  std::uint64_t bytes = 0;
  std::string text;
};

// An option given in one of its new forms, decoded by its kind: Text a
// string, Duration nanoseconds, Size a SizeValue, List the texts, Switch a bool.
struct GivenOption {
  // Where it was given, for messages: "--collector.crm_mon.timeout" or
  // "collectors.crm_mon.timeout".
  std::string source;
  std::variant<std::string, std::chrono::nanoseconds, SizeValue, std::vector<std::string>, bool> value;
};

// An option's value and the name it goes by in messages.
template <class T>
struct Picked {
  T value;
  std::string source;
};

// What a collector's decoder reads.
struct OptionInputs {
  // The configuration, with the flat keys of before.
  const exporter::Config& config;
  // The collector's option rows.
  std::span<const config::CollectorOption> options;
  // The options given in a new form, by key, from the form that wins.
  std::map<std::string, GivenOption> given;

  // Option `key` as given in a new form, else `old`, the value of its flat key.
  template <class T>
  Picked<T> pick(const std::string& key, T old) const {
    if (auto it = given.find(key); it != given.end()) return {std::get<T>(it->second.value), it->second.source};
    return {std::move(old), oldKeyOf(key)};
  }
  // The flat key option `key` replaces.
  std::string oldKeyOf(const std::string& key) const;
};

// What a collector's options decode into.
struct CollectorOptions {
  // Absent: the flags and the row's default decide.
  std::optional<bool> enabled;
  // The collector's own settings, for its factory (CollectorInputs::settings);
  // its decoder and factory agree on the type.
  std::any settings;
  // Set by the one row whose options govern how every tool run goes
  // (crm_mon's): the run home's settings.
  std::optional<RunSettings> runs;
};

// A collector's own decoder: checks what `in` holds and fills `out`; an
// error fails set-up.
using OptionsDecoder = std::function<utils::Error(const OptionInputs& in, CollectorOptions& out)>;

// Decodes collector `name`'s mapping under `collectors:` (undefined or null:
// none) and its flags' texts (by option key), then hands the options to
// `decode` (empty: the collector has no settings of its own).
utils::Error DecodeCollectorOptions(const std::string& name, std::span<const config::CollectorOption> options,
                                    const OptionsDecoder& decode, const exporter::Config& config,
                                    const YAML::Node& mapping, const std::map<std::string, std::string>& flags,
                                    CollectorOptions& out);

// "yaml: line 3: ", the start of a message about `node`.
std::string yamlAt(const YAML::Node& node);

}  // namespace corvane::kit
