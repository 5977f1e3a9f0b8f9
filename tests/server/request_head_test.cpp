/*
 * Checks CheckRequestHead, which judges a request from its HTTP version (11 stands for 1.1) and
 * its header fields alone. The verdict is a status to refuse with, or 0, and whether the client
 * expects a 100 Continue. One table covers body framing, the Host field and the Expect field.
 */
#include "server/request_head.h"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using Fields = std::vector<std::pair<std::string_view, std::string_view>>;

TEST(CheckRequestHead, FramingHostAndExpectation) {
  // Transfer-Encoding passes only on 1.1 and only if exactly one coding, chunked, remains over all
  // its fields. ", chunked ," leaves one after the empty elements are dropped; two fields with
  // chunked leave two and get 400, and an empty value leaves none and gets 400 as well.
  struct Case {
    const char* name;
    unsigned version;
    Fields fields;
    int refusal;
    bool expectsContinue;
  } cases[] = {
      {"plain 1.1", 11, {{"Host", "x"}}, 0, false},
      {"1.0 needs no Host", 10, {}, 0, false},
      {"chunked alone, any case", 11, {{"host", "x"}, {"transfer-encoding", " Chunked "}}, 0, false},
      {"empty list elements count for nothing", 11, {{"Host", "x"}, {"Transfer-Encoding", ", chunked ,"}}, 0, false},
      {"chunked then identity", 11, {{"Host", "x"}, {"Transfer-Encoding", "chunked, identity"}}, 400, false},
      {"a coding before chunked", 11, {{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}, 400, false},
      {"chunked over two fields", 11,
       {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, 400, false},
      {"an empty coding", 11, {{"Host", "x"}, {"Transfer-Encoding", ""}}, 400, false},
      {"Transfer-Encoding on 1.0", 10, {{"Transfer-Encoding", "chunked"}}, 400, false},
      {"no Host on 1.1", 11, {}, 400, false},
      {"two Host fields", 11, {{"Host", "a"}, {"HOST", "a"}}, 400, false},
      {"100-continue", 11, {{"Host", "x"}, {"Expect", "100-Continue"}}, 0, true},
      {"100-continue on 1.0 is ignored", 10, {{"Expect", "100-continue"}}, 0, false},
      {"an unknown expectation", 11, {{"Host", "x"}, {"Expect", "100-continue, fast"}}, 417, false},
      {"bad framing wins over the expectation", 11, {{"Expect", "fast"}}, 400, false},
  };
  for (const auto& c : cases) {
    HeadVerdict v = CheckRequestHead(c.version, c.fields);
    EXPECT_EQ(v.refusal, c.refusal) << c.name;
    // expectsContinue counts only for an accepted request; after a refusal the test leaves its
    // value open.
    if (v.refusal == 0) {
      EXPECT_EQ(v.expectsContinue, c.expectsContinue) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::server
