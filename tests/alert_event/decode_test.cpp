/*
 * Feeds raw bytes to decodeMessage and checks the reason and the message it returns. An empty
 * reason means the bytes were accepted, and fields are read only after that is established. The
 * tests go from well-formed messages, through a table of refused ones, to a message that fills the
 * size limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "alert_event/decode.h"

namespace corvane::alert_event {
namespace {

TEST(AlertDecode, ReadsFieldsAndUndoesEscapes) {
  // In the literal a doubled backslash is one byte of the message. Four of them arrive as two and
  // decode to one, backslash plus n decodes to a newline, and a bare \n ends the field's line.
  const auto d = decodeMessage(
      "corvane-alert 1\nkind=resource\nrsc=db\\\\primary\ndesc=line one\\nline two\nnode=n\xc3\xa9\n");
  ASSERT_EQ(d.reason, "");
  ASSERT_NE(d.message.field("kind"), nullptr);
  EXPECT_EQ(*d.message.field("kind"), "resource");
  EXPECT_EQ(*d.message.field("rsc"), "db\\primary");
  EXPECT_EQ(*d.message.field("desc"), "line one\nline two");
  EXPECT_EQ(*d.message.field("node"), "n\xc3\xa9");
  // A field left out of the message and a name that is no field both give null, so a caller must
  // check before dereferencing.
  EXPECT_EQ(d.message.field("task"), nullptr);
  EXPECT_EQ(d.message.field("no_such_field"), nullptr);
}

TEST(AlertDecode, EmptyValueAndHeaderOnlyAreWellFormed) {
  EXPECT_EQ(decodeMessage("corvane-alert 1\n").reason, "");
  const auto d = decodeMessage("corvane-alert 1\ndesc=\n");
  ASSERT_EQ(d.reason, "");
  EXPECT_EQ(*d.message.field("desc"), "");
}

TEST(AlertDecode, RefusesEachBrokenRuleWithItsReason) {
  const std::string header = "corvane-alert 1\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view reason;
  };
  // The nul row passes its length, 9, because a std::string made from the literal alone would stop
  // at the nul.
  const Case cases[] = {
      {"empty", "", reason::kHeader},
      {"other version", "corvane-alert 2\nkind=node\n", reason::kHeader},
      {"header without newline", "corvane-alert 1", reason::kHeader},
      {"header with trailing space", "corvane-alert 1 \nkind=node\n", reason::kHeader},
      {"unknown name", header + "kind=node\nshell=rm -rf /\n", reason::kField},
      {"name twice", header + "kind=node\nkind=resource\n", reason::kField},
      {"no equals sign", header + "kind\n", reason::kField},
      {"empty line", header + "kind=node\n\n", reason::kField},
      {"last line cut", header + "kind=node\nnode=a", reason::kField},
      {"prefixed name", header + "CRM_alert_kind=node\n", reason::kField},
      {"unknown escape", header + "desc=a\\tb\n", reason::kEncoding},
      {"lone backslash at end", header + "desc=a\\\n", reason::kEncoding},
      {"tab byte", header + "desc=a\tb\n", reason::kEncoding},
      {"carriage return", header + "desc=a\r\n", reason::kEncoding},
      {"delete byte", header + "desc=a\x7f\n", reason::kEncoding},
      {"nul byte", header + std::string("desc=a\0b\n", 9), reason::kEncoding},
      {"invalid UTF-8", header + "node=\xc3\x28\n", reason::kEncoding},
      {"overlong UTF-8", header + "node=\xc0\xaf\n", reason::kEncoding},
      {"one byte over", header + "desc=" + std::string(kMaxMessageBytes, 'x') + "\n", reason::kOversized},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeMessage(c.bytes).reason, c.reason) << c.what;
  }
}

TEST(AlertDecode, TakesAMessageOfExactlyTheLimit) {
  std::string bytes = "corvane-alert 1\ndesc=";
  // The start is 21 bytes long, so kMaxMessageBytes - 22 letters and the final newline fill the
  // limit exactly.
  bytes += std::string(kMaxMessageBytes - bytes.size() - 1, 'x') + "\n";
  ASSERT_EQ(bytes.size(), kMaxMessageBytes);
  EXPECT_EQ(decodeMessage(bytes).reason, "");
}

}  // namespace
}  // namespace corvane::alert_event
