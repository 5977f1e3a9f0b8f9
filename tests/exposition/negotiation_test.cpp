/*
 * Pins down, through tables of header values and expected results, how a scrape's Accept and
 * Accept-Encoding headers choose the body's format and compression. Both choices weigh the entries
 * by q and skip what cannot be served, and both have a fallback instead of an error: the text
 * format and no compression. The last test fixes the response header values that the chosen Format
 * and Encoding turn into.
 */
#include "exposition/negotiation.h"

#include <gtest/gtest.h>

namespace corvane::exposition {
namespace {

// The media type has to carry both parameters: the table below expects text when encoding is
// missing or proto names another message.
constexpr const char* kDelimited =
    "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited";

TEST(NegotiationTest, FormatFromAccept) {
  const std::string delimited = kDelimited;
  struct Case {
    std::string accept;
    Format want;
  } cases[] = {
      {"", Format::Text},
      {"text/plain", Format::Text},
      {"text/plain;version=0.0.4", Format::Text},
      {delimited, Format::ProtoDelimited},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=text", Format::ProtoText},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=compact-text",
       Format::ProtoCompactText},
      // What Prometheus sends when it prefers protocol buffers.
      {delimited + ";q=0.7,text/plain;version=0.0.4;q=0.3,*/*;q=0.1", Format::ProtoDelimited},
      // Spaces, upper-case type and quoted parameters are all fine.
      {"Application/Vnd.Google.Protobuf ; proto=\"io.prometheus.client.MetricFamily\" ; encoding=\"delimited\"",
       Format::ProtoDelimited},
      // Highest q wins wherever it stands; at equal q the first wins.
      {delimited + ";q=0.5, text/plain;q=0.6", Format::Text},
      {"text/plain;q=0.5, " + delimited + ";q=0.6", Format::ProtoDelimited},
      {"text/plain, " + delimited, Format::Text},
      {delimited + ", text/plain", Format::ProtoDelimited},
      {"*/*;q=0.9, " + delimited + ";q=0.5", Format::Text},
      // OpenMetrics in the version asked for; no version is 0.0.1. escaping= is accepted.
      {"application/openmetrics-text;version=1.0.0", Format::OpenMetrics},
      {"application/openmetrics-text;version=1.0.0," + delimited + ";q=0.5", Format::OpenMetrics},
      {"application/openmetrics-text", Format::OpenMetrics001},
      {"application/openmetrics-text; version=0.0.1", Format::OpenMetrics001},
      // What Prometheus 2 sends by default.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
       "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       Format::OpenMetrics},
      // What Prometheus 3 sends by default, and with protocol buffers first.
      {"application/openmetrics-text;version=1.0.0;escaping=allow-utf-8;q=0.5,"
       "application/openmetrics-text;version=0.0.1;q=0.4,text/plain;version=1.0.0;escaping=allow-utf-8;q=0.3,"
       "text/plain;version=0.0.4;q=0.2,*/*;q=0.1",
       Format::OpenMetrics},
      {delimited + ";escaping=allow-utf-8;q=0.5,application/openmetrics-text;version=1.0.0;q=0.4", Format::ProtoDelimited},
      {"application/openmetrics-text;version=1.0.0;escaping=underscores;q=0.2,text/plain;q=0.3", Format::Text},
      // Ranges we cannot serve are passed over.
      {"application/openmetrics-text;version=2.0.0," + delimited + ";q=0.5", Format::ProtoDelimited},
      {"application/openmetrics-text;version=1.0.0;q=0,text/plain;q=0.1", Format::Text},
      {"text/plain;version=1.0.0," + delimited + ";q=0.5", Format::ProtoDelimited},
      {"application/vnd.google.protobuf;proto=other.Message;encoding=delimited", Format::Text},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=bogus", Format::Text},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily", Format::Text},
      // q=0 and malformed q-values refuse the range.
      {delimited + ";q=0", Format::Text},
      {delimited + ";q=abc, text/plain;q=0.1", Format::Text},
      {delimited + ";q=2", Format::Text},
      {"garbage,,;;", Format::Text},
  };
  for (const auto& c : cases) {
    // The header is printed on a mismatch because the rows have no names, and EXPECT lets the
    // remaining rows run.
    EXPECT_EQ(NegotiateFormat(c.accept), c.want) << c.accept;
  }
}

// Of the codings that can be produced the highest q wins, and the first listed wins a tie:
// "br;q=1, zstd;q=0.8, gzip;q=0.9" skips br and gives gzip, while "zstd, gzip" gives zstd.
TEST(NegotiationTest, EncodingFromAcceptEncoding) {
  // A star is tried for identity first, then gzip, then zstd. Alone it leaves the body
  // uncompressed; with identity;q=0 it gives gzip, and with gzip;q=0 as well it gives zstd.
  struct Case {
    const char* acceptEncoding;
    Encoding want;
  } cases[] = {
      {"", Encoding::Identity},
      {"gzip", Encoding::Gzip},
      {"GZIP", Encoding::Gzip},
      {"zstd", Encoding::Zstd},
      {"gzip, zstd", Encoding::Gzip},
      {"zstd, gzip", Encoding::Zstd},
      {"gzip;q=0.5, zstd", Encoding::Zstd},
      {"br;q=1, zstd;q=0.8, gzip;q=0.9", Encoding::Gzip},
      {"deflate, gzip;q=1.0, *;q=0.5", Encoding::Gzip},
      {"br", Encoding::Identity},
      {"gzip;q=0", Encoding::Identity},
      {"*", Encoding::Identity},
      // "*" covers what the header does not name.
      {"identity;q=0, *", Encoding::Gzip},
      {"identity;q=0, gzip;q=0, *", Encoding::Zstd},
      // Nothing acceptable at all: still served, uncompressed.
      {"identity;q=0", Encoding::Identity},
      {"identity;q=0, *;q=0", Encoding::Identity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NegotiateEncoding(c.acceptEncoding), c.want) << c.acceptEncoding;
  }
}

// The values follow from the chosen Format alone, so escaping=underscores is announced even to a
// client that asked for allow-utf-8.
TEST(NegotiationTest, HeaderValues) {
  EXPECT_EQ(ContentType(Format::Text), "text/plain; version=0.0.4; charset=utf-8; escaping=underscores");
  EXPECT_EQ(ContentType(Format::ProtoDelimited),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited; "
            "escaping=underscores");
  EXPECT_EQ(ContentType(Format::ProtoText),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=text; "
            "escaping=underscores");
  EXPECT_EQ(ContentType(Format::ProtoCompactText),
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=compact-text; "
            "escaping=underscores");
  EXPECT_EQ(ContentType(Format::OpenMetrics),
            "application/openmetrics-text; version=1.0.0; charset=utf-8; escaping=underscores");
  EXPECT_EQ(ContentType(Format::OpenMetrics001),
            "application/openmetrics-text; version=0.0.1; charset=utf-8; escaping=underscores");
  // No compression is an empty string, not the word identity.
  EXPECT_EQ(ContentEncoding(Encoding::Identity), "");
  EXPECT_EQ(ContentEncoding(Encoding::Gzip), "gzip");
  EXPECT_EQ(ContentEncoding(Encoding::Zstd), "zstd");
}

}  // namespace
}  // namespace corvane::exposition
