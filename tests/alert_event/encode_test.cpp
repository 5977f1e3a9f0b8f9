#include "alert_event/encode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "alert_event/wire.h"
#include "utils/utf8.h"

namespace corvane::alert_event {
namespace {

using Fields = std::map<std::string, std::string, std::less<>>;

FieldLookup LookupIn(const Fields& fields) {
  return [&fields](std::string_view name) -> std::optional<std::string_view> {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->second);
  };
}

// The value of one field's line in a message, or nothing.
std::optional<std::string> LineValue(const std::string& message, const std::string& name) {
  const std::string key = "\n" + name + "=";
  const auto at = message.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size();
  return message.substr(start, message.find('\n', start) - start);
}

struct EncodeCase {
  const char* what;
  Fields fields;
  std::string message;
};

TEST(EncodeEvent, WritesFieldsInWireOrderWithEscapes) {
  const std::vector<EncodeCase> cases = {
      {"fields in the order of kFields, absent ones left out",
       {{"target_rc", "0"}, {"rc", "7"}, {"task", "monitor"}, {"rsc", "db"}, {"node", "n1"}, {"kind", "resource"}},
       "corvane-alert 1\nkind=resource\nnode=n1\nrsc=db\ntask=monitor\nrc=7\ntarget_rc=0\n"},
      {"no fields at all", {}, "corvane-alert 1\n"},
      {"an empty value is a value", {{"kind", "node"}, {"desc", ""}}, "corvane-alert 1\nkind=node\ndesc=\n"},
      {"backslash and newline escaped",
       {{"desc", "a\\b\nc\\n"}},
       "corvane-alert 1\ndesc=a\\\\b\\nc\\\\n\n"},
      {"other control bytes become spaces",
       {{"desc", "tab\tcr\rnul-free\x01\x1f\x7f!"}},
       "corvane-alert 1\ndesc=tab cr nul-free   !\n"},
      {"well-formed UTF-8 kept, stray bytes replaced",
       {{"node", "n\xc3\xa9ud"}, {"desc", "caf\xe9 \xc0\xaf \xed\xa0\x80"}},
       "corvane-alert 1\nnode=n\xc3\xa9ud\ndesc=caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd "
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\n"},
      {"names outside the message's fields are never asked for",
       {{"kind", "node"}, {"timestamp", "12:00"}, {"node_sequence", "5"}},
       "corvane-alert 1\nkind=node\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeEvent(LookupIn(c.fields)), c.message) << c.what;
  }
}

struct CutCase {
  const char* what;
  std::string unit;     // repeated to make the long value
  std::string escaped;  // one unit as the message has it
};

// A value too long for the message is cut at a character, never inside an
// escape, and the fields that are short come whole.
TEST(EncodeEvent, CutsLongValuesToFit) {
  const std::vector<CutCase> cases = {
      {"ASCII", "x", "x"},
      {"two-byte characters", "\xc3\xa9", "\xc3\xa9"},
      {"three-byte characters", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte characters", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"escaped backslashes", "\\", "\\\\"},
      {"escaped newlines", "\n", "\\n"},
      {"a character after an escape", "\\\xe2\x82\xac", "\\\\\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    std::string long_value;
    std::string long_escaped;
    while (long_value.size() < 3 * kMaxMessageBytes) {
      long_value += c.unit;
      long_escaped += c.escaped;
    }
    // Node names of one to five bytes leave the long value every remainder
    // of room, so that some fall inside a character or an escape.
    for (std::string node = "n"; node.size() <= 5; node += "x") {
      const Fields fields = {{"kind", "resource"}, {"node", node}, {"rsc", "db"}, {"rc", "1"}, {"desc", long_value}};
      const std::string message = EncodeEvent(LookupIn(fields));
      const std::string what = std::string(c.what) + ", node " + node;
      EXPECT_LE(message.size(), kMaxMessageBytes) << what;
      // Within one unit of the limit: the value gives way only as far as needed.
      EXPECT_GT(message.size() + c.escaped.size(), kMaxMessageBytes) << what;
      EXPECT_TRUE(utils::ValidUtf8(message)) << what;
      EXPECT_EQ(LineValue(message, "kind"), "resource") << what;
      EXPECT_EQ(LineValue(message, "node"), node) << what;
      EXPECT_EQ(LineValue(message, "rsc"), "db") << what;
      EXPECT_EQ(LineValue(message, "rc"), "1") << what;
      const auto desc = LineValue(message, "desc");
      ASSERT_TRUE(desc) << what;
      EXPECT_EQ(long_escaped.compare(0, desc->size(), *desc), 0) << what << ": the value's start, whole";
      // An odd run of backslashes at the end is half an escape (a cut inside
      // a character shows as invalid UTF-8 above).
      const auto last = desc->find_last_not_of('\\');
      const std::size_t trailing = desc->size() - (last == std::string::npos ? 0 : last + 1);
      EXPECT_EQ(trailing % 2, 0u) << what << ": cut inside an escape";
      EXPECT_EQ(message.back(), '\n') << what;
    }
  }
}

TEST(EncodeEvent, TwoLongValuesGiveWayAlike) {
  const Fields fields = {{"kind", "attribute"},
                         {"attribute_name", "pingd"},
                         {"desc", std::string(5000, 'd')},
                         {"attribute_value", std::string(3000, 'v')}};
  const std::string message = EncodeEvent(LookupIn(fields));
  EXPECT_LE(message.size(), kMaxMessageBytes);
  const auto desc = LineValue(message, "desc");
  const auto value = LineValue(message, "attribute_value");
  ASSERT_TRUE(desc && value);
  EXPECT_EQ(desc->size(), value->size());
  EXPECT_GT(desc->size(), 1900u);
  EXPECT_EQ(LineValue(message, "attribute_name"), "pingd");
}

TEST(EncodeEvent, ValuesThatFitAreNotCut) {
  // Exactly the limit: header line, "desc=" and the line end around the value.
  const std::size_t room = kMaxMessageBytes - kHeader.size() - 1 - std::string("desc=\n").size();
  const Fields fields = {{"desc", std::string(room, 'x')}};
  const std::string message = EncodeEvent(LookupIn(fields));
  EXPECT_EQ(message.size(), kMaxMessageBytes);
  EXPECT_EQ(LineValue(message, "desc")->size(), room);
}

}  // namespace
}  // namespace corvane::alert_event
