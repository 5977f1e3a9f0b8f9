// The shipped configuration file and the generated man page document every
// configuration key and every flag the program accepts, so a key or flag
// added without documentation fails here. The keys come from the decoder
// itself and the flags from the flag table: nothing here lists them by hand.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/crm_mon/settings.h"
#include "config/flag_table.h"
#include "config/load_config.h"
#include "config/size.h"
#include "support/files.h"
#include "config/unpack.h"
#include "config/yaml_decode.h"
#include "logger/capture.h"
#include "support/built_in_collectors.h"

namespace corvane::config {
namespace {

const std::string kConfigFile = CORVANE_DIST_DIR "/corvane.yaml";

std::string readFile(const std::string& path) {
  EXPECT_TRUE(std::ifstream(path)) << "cannot read " << path;
  return support::ReadFile(path);
}

std::vector<std::string> split(const std::string& key) {
  std::vector<std::string> parts;
  std::istringstream in(key);
  for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
  return parts;
}

std::string roffEscape(std::string text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The keys no other key sits under: the ones that hold a value.
std::vector<std::string> leafKeys() {
  const std::vector<std::string> keys = detail::acceptedKeys();
  std::vector<std::string> leaves;
  for (const std::string& key : keys) {
    bool parent = false;
    for (const std::string& other : keys) parent = parent || other.starts_with(key + ".");
    if (!parent) leaves.push_back(key);
  }
  return leaves;
}

// A document that gives `key` a mapping, which no value key accepts.
YAML::Node mappingAt(const std::string& key) {
  YAML::Node value;
  value["unexpected"] = 1;
  const std::vector<std::string> parts = split(key);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    YAML::Node outer;
    outer[*part] = value;
    value = outer;
  }
  return value;
}

// Guards the checks below against an empty or wrongly named key list: each
// listed key is one the decoding really reads.
TEST(AcceptedKeys, AreTheKeysTheDecodingReads) {
  const std::vector<std::string> leaves = leafKeys();
  ASSERT_FALSE(leaves.empty());
  for (const std::string& key : leaves) {
    SCOPED_TRACE(key);
    const YAML::Node doc = mappingAt(key);
    exporter::Config config;
    Settings settings;
    const std::string errors = detail::decodeInto(doc, config).text() + detail::decodeInto(doc, settings).text();
    EXPECT_NE(errors.find("into " + split(key).back() + " ("), std::string::npos) << errors;
  }
}

TEST(ShippedConfigFile, SetsEveryAcceptedKey) {
  const YAML::Node root = YAML::LoadFile(kConfigFile);
  for (const std::string& key : detail::acceptedKeys()) {
    SCOPED_TRACE(key);
    YAML::Node node = YAML::Clone(root);
    for (const std::string& part : split(key)) {
      ASSERT_TRUE(node.IsMap()) << "no mapping holds " << part;
      const YAML::Node child = node[part];
      ASSERT_TRUE(child.IsDefined()) << key << " is missing from " << kConfigFile;
      node.reset(child);
    }
  }
}

// The file the service starts with loads without a warning, and its size
// would not stop the process at start.
TEST(ShippedConfigFile, LoadsCleanly) {
  logger::Capture cap(logger::Level::Trace);
  exporter::Config config;
  loadConfig(kConfigFile, config);
  Settings settings;
  EXPECT_FALSE(exporter::Unpack(kConfigFile, settings));
  for (const logger::CapturedRecord& r : cap.records()) {
    EXPECT_GT(r.level, logger::Level::Warn) << r.message << " " << r.text("error");
  }
  EXPECT_EQ(cap.find("Configuration loaded successfully").size(), 1u);
  EXPECT_FALSE(ParseSize(config.Logging.MaxSize).err) << config.Logging.MaxSize;
}

// The collectors' flags as the program makes them from the built-in rows.
std::vector<CollectorFlag> builtInCollectorFlags() {
  support::registerBuiltInCollectors();
  std::vector<CollectorFlag> rows;
  for (const auto& row : kit::collectorRows()) rows.push_back({row.name, row.isDefaultEnabled, row.options});
  return rows;
}

// The collectors' own keys sit in their mappings under `collectors:`, and
// the shipped values decode without an error or a warning.
TEST(ShippedConfigFile, SetsEveryCollectorOption) {
  const YAML::Node root = YAML::LoadFile(kConfigFile);
  logger::Capture cap(logger::Level::Trace);
  exporter::Config config;
  loadConfig(kConfigFile, config);
  for (const auto& c : builtInCollectorFlags()) {
    const auto& row = *std::find_if(kit::collectorRows().begin(), kit::collectorRows().end(),
                                    [&](const kit::CollectorRow& r) { return r.name == c.name; });
    for (const auto& option : c.options) {
      const YAML::Node collectors = root["collectors"];
      const YAML::Node mapping = collectors.IsMap() ? collectors[c.name] : YAML::Node();
      EXPECT_TRUE(mapping.IsMap() && mapping[option.key].IsDefined())
          << "collectors." << c.name << "." << option.key << " is missing from " << kConfigFile;
    }
    const auto mapping = config.Collectors.find(c.name);
    kit::CollectorOptions options;
    EXPECT_FALSE(kit::DecodeCollectorOptions(c.name, row.options, row.decodeOptions, config,
                                             mapping == config.Collectors.end() ? YAML::Node() : mapping->second,
                                             {}, options))
        << c.name;
  }
  for (const logger::CapturedRecord& r : cap.records()) EXPECT_GT(r.level, logger::Level::Warn) << r.message;
}

// A shipped list of sections that misses one turns that part of the
// exposition off on every installed node; one that names a section off by
// default turns it on.
TEST(ShippedConfigFile, ListsEveryCrmMonSection) {
  const YAML::Node sections = YAML::LoadFile(kConfigFile)["collectors"]["crm_mon"]["sections"];
  ASSERT_TRUE(sections.IsSequence());
  EXPECT_EQ(sections.as<std::vector<std::string>>(), collectors::crm_mon::crmMonDefaultSections());
}

TEST(ManPage, NamesEveryCollectorFlagAndKey) {
  const std::string page = readFile(CORVANE_MAN_PAGE);
  const auto rows = builtInCollectorFlags();
  const detail::FlagList list(rows);
  for (const detail::FlagDef& flag : list.flags()) {
    const std::string name(flag.name);
    const bool named = page.find(roffEscape("--" + name)) != std::string::npos ||
                       page.find(roffEscape("--[no-]" + name)) != std::string::npos;
    EXPECT_TRUE(named) << name;
  }
  for (const auto& c : rows) {
    for (const auto& option : c.options) EXPECT_NE(page.find(roffEscape(option.key) + ":"), std::string::npos);
  }
}

TEST(ManPage, NamesEveryConfigKey) {
  const std::string page = readFile(CORVANE_MAN_PAGE);
  for (const std::string& key : detail::acceptedKeys()) {
    EXPECT_NE(page.find(roffEscape(split(key).back()) + ":"), std::string::npos) << key;
  }
}

// Hidden flags too: --help-long prints the visible ones, the page has them all.
TEST(ManPage, NamesEveryFlag) {
  const std::string page = readFile(CORVANE_MAN_PAGE);
  for (const detail::FlagDef& flag : detail::flagTable()) {
    const std::string name(flag.name);
    const bool named = page.find(roffEscape("--" + name)) != std::string::npos ||
                       page.find(roffEscape("--[no-]" + name)) != std::string::npos;
    EXPECT_TRUE(named) << name;
  }
}

}  // namespace
}  // namespace corvane::config
