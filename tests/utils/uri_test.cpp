/*
 * Checks which addresses ValidateURI accepts and the exact error text for the others. A text that
 * parses but has another scheme is told apart from one that does not parse, whose error wraps the
 * parse error.
 */
#include "utils/uri.h"

#include <gtest/gtest.h>

namespace corvane::utils {
namespace {

TEST(ValidateURI, AcceptsHttpAndHttpsOnly) {
  // What stands before the first colon counts as the scheme, so "localhost:8080" is refused for
  // the scheme localhost. A plain path parses with an empty scheme, which leaves nothing after
  // "unsupported scheme: ".
  const struct {
    const char* text;
    const char* error;  // empty: accepted
  } cases[] = {
      {"http://localhost:8080/metrics", ""},
      {"HTTPS://Example.com", ""},
      {"http://[::1]:9090/x?y=1#z", ""},
      {"http://user:pw@host/a%20b", ""},
      {"https://", ""},
      {"/var/run/crm", "unsupported scheme: "},
      {"ftp://host/", "unsupported scheme: ftp"},
      {"FTP://host/", "unsupported scheme: ftp"},
      {"localhost:8080", "unsupported scheme: localhost"},
      {"", "invalid URI format: parse \"\": empty url"},
      {"example.com/metrics", "invalid URI format: parse \"example.com/metrics\": invalid URI for request"},
      {"://host", "invalid URI format: parse \"://host\": missing protocol scheme"},
      {"http://host:abc/", "invalid URI format: parse \"http://host:abc/\": invalid port \":abc\" after host"},
      {"http://[::1/", "invalid URI format: parse \"http://[::1/\": missing ']' in host"},
      {"http://exa mple/", "invalid URI format: parse \"http://exa mple/\": invalid character \" \" in host name"},
      {"http://h/%zz", "invalid URI format: parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"/a%2", "invalid URI format: parse \"/a%2\": invalid URL escape \"%2\""},
      {"http://h/\n", "invalid URI format: parse \"http://h/\\x0a\": invalid control character in URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An Error that holds none has an empty text, so accepted rows need no branch of their own.
    EXPECT_EQ(ValidateURI(c.text).text(), c.error);
  }
}

TEST(ValidateURI, FormatErrorWrapsTheParseError) {
  const Error err = ValidateURI("no scheme");
  ASSERT_TRUE(err);
  // Without a cause of its own, the comparison below could not show that the message was built
  // from one.
  EXPECT_TRUE(err.unwrap());
  EXPECT_EQ(err.text(), "invalid URI format: " + err.unwrap().text());
}

}  // namespace
}  // namespace corvane::utils
