/*
 * Finds the first YAML document of a text and copies its values into records that already hold
 * their defaults. A Decoder reads one key at a time: a value of the right type overwrites the
 * field, an ill-typed one is added to a list of problems, and reading goes on so that one error
 * can name them all. Lookups also record the names they were asked for, which lets acceptedKeys
 * list the keys by running the same field lists over an empty mapping.
 */
#include "config/yaml_decode.h"

#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/eventhandler.h>

#include "config/duration.h"
#include "config/yaml_keys.h"
#include "utils/quote.h"

namespace corvane::config::detail {

namespace {

// Only notices whether a document starts; the nodes come from YAML::Load.
class IgnoreEvents : public YAML::EventHandler {
 public:
  // HandleNextDocument needs a handler, and these functions are pure virtual in EventHandler, so
  // each must have a body.
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// yaml-cpp gives an unquoted scalar without a tag the tag "?" and a quoted one "!". So `port: 80`
// can be an integer, while `port: "80"` is refused.
constexpr std::string_view kPlainTag = "?";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

// A mapping of the file with the path of the keys under it ("log." for the
// mapping under `log`), so that every key read is known by its full name.
struct Section {
  // Implicit, so that the root document reads as a section with no prefix.
  Section(const YAML::Node& root) : node(root) {}
  Section(YAML::Node node, std::string prefix) : node(std::move(node)), prefix(std::move(prefix)) {}
  YAML::Node node;
  std::string prefix;
};

// Collects the ill-typed keys of one decoding, and the full name of every
// key it was asked to read.
class Decoder {
 public:
  void text(const Section& map, const char* key, std::string& out) {
    const auto node = lookup(map, key);
    if (!node) return;
    // Any scalar will do, whatever its tag: `level: 5` stores "5". An empty quoted text replaces
    // the field, whereas a key with nothing after it is null and keeps it.
    if (!node->IsScalar()) return mismatch(*node, key, "a text");
    out = node->Scalar();
  }

  void integer(const Section& map, const char* key, int& out) {
    const auto node = lookup(map, key);
    if (!node) return;
    long long value = 0;
    // The range is tested before the cast: 3000000000 fits a long long but not an int, so it is
    // reported and the field keeps its value.
    if (!asInteger(*node, value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      return mismatch(*node, key, "an integer");
    }
    out = static_cast<int>(value);
  }

  void boolean(const Section& map, const char* key, bool& out) {
    const auto node = lookup(map, key);
    if (!node) return;
    if (!node->IsScalar() || (node->Tag() != kPlainTag && node->Tag() != kBoolTag)) {
      return mismatch(*node, key, "a boolean");
    }
    // The tag only shows that the scalar may be a boolean: `yes` converts, but `maybe` makes
    // as<bool> throw and is reported like a wrong type.
    try {
      out = node->as<bool>();
    } catch (const YAML::Exception&) {
      mismatch(*node, key, "a boolean");
    }
  }

  // A duration text, or an integer counting nanoseconds.
  void duration(const Section& map, const char* key, std::chrono::nanoseconds& out) {
    const auto node = lookup(map, key);
    if (!node) return;
    long long nanoseconds = 0;
    // Integers go first, so a plain `5` is 5 ns. A quoted "5" or a plain `10s` fails asInteger and
    // is parsed as text.
    if (asInteger(*node, nanoseconds)) {
      out = std::chrono::nanoseconds{nanoseconds};
      return;
    }
    if (!node->IsScalar()) return mismatch(*node, key, "a duration");
    auto parsed = ParseDuration(node->Scalar());
    if (parsed.err) return problem(*node, key + std::string(": ") + parsed.err.text());
    out = parsed.value;
  }

  // A list of texts; an empty list is a list too.
  void textList(const Section& map, const char* key, std::optional<std::vector<std::string>>& out) {
    const auto node = lookup(map, key);
    if (!node) return;
    if (!node->IsSequence()) return mismatch(*node, key, "a list of texts");
    // Items gather in a local list, so one bad item, a null included, leaves out as it was instead
    // of half filled.
    std::vector<std::string> items;
    for (const auto& item : *node) {
      if (!item.IsScalar()) return mismatch(item, key, "a list of texts");
      items.push_back(item.Scalar());
    }
    out = std::move(items);
  }

  // The mapping under `key`; a null node when it is absent, null or ill-typed.
  Section mapping(const Section& map, const char* key) {
    // The prefix is built even when there is no mapping, because lookups under it still record
    // full names: "" + "log" + "." turns `level` into `log.level`.
    const std::string prefix = map.prefix + key + ".";
    const auto node = lookup(map, key);
    if (!node) return {YAML::Node(), prefix};
    if (!node->IsMap()) {
      mismatch(*node, key, "a mapping");
      return {YAML::Node(), prefix};
    }
    return {*node, prefix};
  }

  utils::Error result() const {
    if (problems_.empty()) return {};
    std::string text = "yaml: ";
    for (std::size_t i = 0; i < problems_.size(); ++i) text += (i ? "; " : "") + problems_[i];
    return utils::Error::New(text);
  }

  const std::vector<std::string>& keysRead() const { return keysRead_; }

 private:
  // Absent and null values keep the field as it is.
  std::optional<YAML::Node> lookup(const Section& map, const char* key) {
    // Recording must come before the first return: acceptedKeys relies on names being noted when
    // the section is empty or null.
    keysRead_.push_back(map.prefix + key);
    if (!map.node.IsMap()) return std::nullopt;
    const YAML::Node node = map.node[key];
    // IsDefined goes first because yaml-cpp throws when the node of a missing key is asked for its
    // type.
    if (!node.IsDefined() || node.IsNull()) return std::nullopt;
    return node;
  }

  static bool asInteger(const YAML::Node& node, long long& out) {
    if (!node.IsScalar() || (node.Tag() != kPlainTag && node.Tag() != kIntTag)) return false;
    // A fraction or a number beyond long long makes the conversion throw; that is only a false
    // here, and the caller decides whether it is a problem.
    try {
      out = node.as<long long>();
      return true;
    } catch (const YAML::Exception&) {
      return false;
    }
  }

  void mismatch(const YAML::Node& node, const char* key, const char* expected) {
    std::string value = node.IsMap() ? "a mapping" : node.IsSequence() ? "a sequence" : utils::quote(node.Scalar());
    problem(node, "cannot decode " + value + " into " + key + " (" + expected + ")");
  }

  void problem(const YAML::Node& node, const std::string& text) {
    problems_.push_back("line " + std::to_string(node.Mark().line + 1) + ": " + text);
  }

  std::vector<std::string> problems_;
  std::vector<std::string> keysRead_;
};

utils::Error notAMapping(const YAML::Node& root, const char* record) {
  return utils::Error::New("yaml: line " + std::to_string(root.Mark().line + 1) +
                           ": cannot decode the document into " + record + " (a mapping)");
}

// Every key of a record in one place: decoding and the list of accepted
// keys both come from here.
void decodeFields(Decoder& d, const Section& root, exporter::Config& target) {
  // An absent or ill-typed `log` gives a null section, so the reads under it keep their fields.
  const Section log = d.mapping(root, "log");
  d.text(log, "level", target.Logging.Level);
  d.text(log, "log_path", target.Logging.LogPath);
  d.text(log, "max_size", target.Logging.MaxSize);
  d.duration(log, "max_age", target.Logging.MaxAge);
  d.text(root, "address", target.Address);
  d.integer(root, "port", target.Port);
  d.text(root, "metricsPath", target.MetricsPath);
  d.text(root, "web_config_file", target.WebConfigFile);
  d.duration(root, "scrape_timeout_offset", target.ScrapeTimeoutOffset);
  d.integer(root, "max_requests", target.MaxRequests);
  d.integer(root, "max_connections", target.MaxConnections);
}

// The flat keys of the collectors' settings of before; still read, but no
// longer among the keys the program documents (the collectors' own are).
void decodeOldCollectorKeys(Decoder& d, const Section& root, exporter::Config& target) {
  d.duration(root, "crm_mon_timeout", target.CrmMonTimeout);
  d.text(root, "crm_mon_output_limit", target.CrmMonOutputLimit);
  d.boolean(root, "share_tool_runs", target.ShareToolRuns);
  d.textList(root, "exposed_sections", target.ExposedSections);
  d.text(root, "drbdsetup_path", target.DrbdsetupPath);
  d.text(root, "sbd_config_file", target.SbdConfigFile);
}

void decodeFields(Decoder& d, const Section& root, Settings& target) {
  d.text(root, "scrape_uri", target.ScrapeUri);
  d.boolean(root, "insecure", target.Insecure);
}

void decodeAll(Decoder& d, const Section& root, exporter::Config& target) {
  decodeFields(d, root, target);
  decodeOldCollectorKeys(d, root, target);
  // Notes each top-level key with a non-null value, unknown and ill-typed ones too, so GivenKeys
  // tells what the file wrote from defaults left in the record.
  for (const auto& entry : root.node) {
    if (!entry.second.IsNull()) target.GivenKeys.insert(entry.first.Scalar());
  }
}

void decodeAll(Decoder& d, const Section& root, Settings& target) { decodeFields(d, root, target); }

template <class Record>
utils::Error decodeRecord(const YAML::Node& root, Record& target, const char* record) {
  // A bare `---` sets nothing and is no error.
  if (root.IsNull()) return {};
  if (!root.IsMap()) return notAMapping(root, record);
  Decoder d;
  decodeAll(d, root, target);
  return d.result();
}

}  // namespace

FirstDocument parseFirstDocument(std::string_view text) {
  FirstDocument doc;
  try {
    std::istringstream stream{std::string(text)};
    YAML::Parser parser(stream);
    IgnoreEvents ignore;
    // This separate pass is needed because YAML::Load returns a null node both for a text with no
    // document and for a bare `---`; only the first leaves present false.
    doc.present = parser.HandleNextDocument(ignore);
    if (doc.present) doc.root = YAML::Load(std::string(text));
    // YAML::Load accepts repeated keys, so they become an error here, in the same shape as a
    // syntax error: present false and a null root.
    if (auto duplicate = DuplicateKey(doc.root)) {
      doc.present = false;
      doc.root = YAML::Node();
      doc.err = utils::Error::New(*duplicate);
    }
  } catch (const YAML::Exception& e) {
    doc.present = false;
    doc.root = YAML::Node();
    doc.err = utils::Error::New(e.what());
  }
  return doc;
}

namespace {

// The mappings under `collectors:` are kept as written: each collector's
// row decodes its own at set-up (a null one says nothing).
utils::Error decodeCollectors(const YAML::Node& root, exporter::Config& target) {
  if (!root.IsMap()) return {};
  const YAML::Node collectors = root["collectors"];
  if (!collectors.IsDefined() || collectors.IsNull()) return {};
  const auto at = [](const YAML::Node& node) { return "yaml: line " + std::to_string(node.Mark().line + 1) + ": "; };
  if (!collectors.IsMap()) return utils::Error::New(at(collectors) + "cannot decode collectors (a mapping)");
  for (const auto& entry : collectors) {
    const std::string name = entry.first.Scalar();
    if (!entry.second.IsNull() && !entry.second.IsMap()) {
      return utils::Error::New(at(entry.second) + "cannot decode collectors." + name + " (a mapping)");
    }
    // A collector with a null value is stored too, so its name is kept although it sets nothing.
    target.Collectors[name] = entry.second;
  }
  return {};
}

}  // namespace

utils::Error decodeInto(const YAML::Node& root, exporter::Config& target) {
  if (utils::Error err = decodeRecord(root, target, "the configuration")) return err;
  return decodeCollectors(root, target);
}

utils::Error decodeInto(const YAML::Node& root, Settings& target) {
  return decodeRecord(root, target, "the settings");
}

std::vector<std::string> acceptedKeys() {
  Decoder d;
  // Over an empty mapping each lookup records its name and finds nothing, so the two records only
  // serve as arguments. `log` itself is listed just before `log.level`.
  const YAML::Node empty(YAML::NodeType::Map);
  exporter::Config config;
  Settings settings;
  decodeFields(d, empty, config);
  decodeFields(d, empty, settings);
  return d.keysRead();
}

}  // namespace corvane::config::detail
