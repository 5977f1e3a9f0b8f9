/*
 * Checks the complete answer to a scrape: a fake collector feeds a Registry, and Serve gathers
 * from it, negotiates by the two header values and returns status, headers and body. A small body
 * comes whole in answer.body; a large one starts there and is continued by calls to answer.more
 * until that returns false. The tests decompress what they get and compare it with the
 * uncompressed encoding, so framing mistakes show as well as wrong content. Gathering errors must
 * turn into a 500 before any part of a body is handed out.
 */
#include "exposition/serve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "exposition/text_format.h"
#include "fake_collector.h"

namespace corvane::exposition {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string gunzip(const std::string& in) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 makes zlib accept a gzip header and trailer and
  // nothing else, so a bare zlib or deflate body fails.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc;
  // Each round empties the 16 KiB buffer into out. A body cut short ends the loop too: with no
  // input left inflate returns Z_BUF_ERROR, which the check for Z_STREAM_END then reports.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

// For frames that record their decompressed size, which is used to allocate the output at once; a
// frame made in pieces needs unzstdStream.
std::string unzstd(const std::string& in) {
  auto size = ZSTD_getFrameContentSize(in.data(), in.size());
  EXPECT_NE(size, ZSTD_CONTENTSIZE_ERROR);
  EXPECT_NE(size, ZSTD_CONTENTSIZE_UNKNOWN);
  std::string out(size, '\0');
  auto n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Any zstd frame, with or without its size recorded.
std::string unzstdStream(const std::string& in) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::string out;
  char buf[16384];
  // The decompressor returns 0 once a frame is complete and flushed; starting at 1 makes an empty
  // input enter the loop and fail instead of passing as a finished frame.
  std::size_t left = 1;
  while (input.pos < input.size || left != 0) {
    ZSTD_outBuffer output{buf, sizeof buf, 0};
    left = ZSTD_decompressStream(d, &output, &input);
    if (ZSTD_isError(left)) {
      ADD_FAILURE() << ZSTD_getErrorName(left);
      break;
    }
    out.append(buf, output.pos);
    // No output and no input left means the frame was cut short; left is still non-zero here, so
    // the check below reports it.
    if (output.pos == 0 && input.pos == input.size) break;
  }
  ZSTD_freeDCtx(d);
  EXPECT_EQ(left, 0u) << "the frame ends early";
  return out;
}

// The whole body of an answer, made to the end; `pieces` counts the calls.
std::string drain(HttpAnswer& answer, int* pieces = nullptr) {
  std::string body = answer.body;
  if (pieces) *pieces = 0;
  // An answer without more is already whole. Otherwise each call appends to body, and the call
  // that returns false counts as a piece too.
  for (bool going = static_cast<bool>(answer.more); going;) {
    going = answer.more(body);
    if (pieces) ++*pieces;
  }
  return body;
}

// Holds 301 samples in two families, small enough to be sent whole. The collector reads its
// samples on each collection, so a test can still add some after SetUp has registered it.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nodes = NewDesc("pacemaker", "", "node_online", "Whether the node is online.", {"node"});
    auto up = NewDesc("pacemaker", "", "up", "Up.", {});
    for (int i = 0; i < 300; ++i) {
      source_->samples.push_back(MustNewConstGauge(nodes, i % 2, {"node-" + std::to_string(i)}));
    }
    source_->samples.push_back(MustNewConstGauge(up, 1, {}));
    ASSERT_FALSE(reg_.Register(source_));
  }

  Registry reg_;
  std::shared_ptr<testing::FakeCollector> source_ = std::make_shared<testing::FakeCollector>();
};

TEST_F(ServeTest, TextByDefault) {
  auto answer = Serve(reg_, {}, "", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "text/plain; version=0.0.4; charset=utf-8; escaping=underscores");
  EXPECT_FALSE(answer.more) << "a small answer is made whole";
  EXPECT_EQ(answer.contentEncoding, "");
  // Samples come out ordered by label text, so node-10 follows node-1 directly, and odd numbers
  // are online.
  EXPECT_THAT(answer.body, StartsWith("# HELP pacemaker_node_online Whether the node is online.\n"
                                      "# TYPE pacemaker_node_online gauge\n"
                                      "pacemaker_node_online{node=\"node-0\"} 0\n"
                                      "pacemaker_node_online{node=\"node-1\"} 1\n"
                                      "pacemaker_node_online{node=\"node-10\"} 0\n"));
  EXPECT_THAT(answer.body, HasSubstr("\npacemaker_up 1\n"));
}

TEST_F(ServeTest, CompressedBodiesDecompressToTheIdentityBody) {
  const std::string identity = Serve(reg_, {}, "", "").body;
  auto gz = Serve(reg_, {}, "", "gzip");
  EXPECT_EQ(gz.contentEncoding, "gzip");
  EXPECT_LT(gz.body.size(), identity.size());
  EXPECT_EQ(gunzip(gz.body), identity);

  auto zs = Serve(reg_, {}, "", "zstd");
  EXPECT_EQ(zs.contentEncoding, "zstd");
  EXPECT_LT(zs.body.size(), identity.size());
  EXPECT_EQ(unzstd(zs.body), identity);
}

TEST_F(ServeTest, ProtocolBufferFormsWhenAsked) {
  auto answer = Serve(reg_, {}, "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited",
                      "gzip");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType,
            "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited; "
            "escaping=underscores");
  // The first byte of the body is the length of the first family's message.
  EXPECT_NE(gunzip(answer.body).find("pacemaker_node_online"), std::string::npos);
}

TEST_F(ServeTest, OpenMetricsWhenAsked) {
  auto answer = Serve(reg_, {}, "application/openmetrics-text;version=1.0.0;escaping=allow-utf-8", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "application/openmetrics-text; version=1.0.0; charset=utf-8; escaping=underscores");
  EXPECT_FALSE(answer.more);
  EXPECT_THAT(answer.body, StartsWith("# HELP pacemaker_node_online Whether the node is online.\n"
                                      "# TYPE pacemaker_node_online gauge\n"
                                      "pacemaker_node_online{node=\"node-0\"} 0.0\n"));
  // OpenMetrics writes the gauge as 1.0 where the text format has 1, and the body must end with
  // the EOF line.
  EXPECT_THAT(answer.body, ::testing::EndsWith("\npacemaker_up 1.0\n# EOF\n"));
}

TEST_F(ServeTest, GatheringErrorIsAnUncompressedPlainText500) {
  // A second sample with the same name and labels makes the gathering fail, and both formats must
  // then give the same plain answer.
  source_->samples.push_back(source_->samples.front());
  for (const char* accept : {"", "application/openmetrics-text;version=1.0.0"}) {
    SCOPED_TRACE(accept);
    auto answer = Serve(reg_, {}, accept, "gzip");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(answer.contentEncoding, "");
    EXPECT_THAT(answer.body, StartsWith("An error has occurred while serving metrics:\n\n1 error(s) occurred:\n* "
                                        "collected metric \"pacemaker_node_online\" {node=\"node-0\"}"));
  }
}

// A scrape well past the size sent whole: many families of many metrics.
class LargeServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 40 families of 200 metrics, told apart by resource; i = 199 gives the value 99.5 on node-3.
    for (int f = 0; f < 40; ++f) {
      auto desc = NewDesc("pacemaker", "", "family_" + std::to_string(f), "A family.", {"resource", "node"});
      for (int i = 0; i < 200; ++i) {
        source_->samples.push_back(MustNewConstGauge(
            desc, i * 0.5, {"resource-with-a-long-name-" + std::to_string(i), "node-" + std::to_string(i % 7)}));
      }
    }
    ASSERT_FALSE(reg_.Register(source_));
  }

  Registry reg_;
  std::shared_ptr<testing::FakeCollector> source_ = std::make_shared<testing::FakeCollector>();
};

TEST_F(LargeServeTest, ALargeBodyIsMadeFamilyByFamilyAndDecodesToTheWholeEncoding) {
  // A separate gathering can serve as the expected body since the fake collector sends the same
  // samples each time.
  auto gathered = reg_.Gather({});
  ASSERT_FALSE(gathered.err);
  const std::string whole = EncodeText(gathered.value);
  ASSERT_GT(whole.size(), 4 * kWholeAnswerLimit);
  const std::string delimited =
      "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited";
  // The expected delimited body is Serve's own uncompressed answer, so these rows check that
  // compression changes nothing.
  auto plainDelimited = Serve(reg_, {}, delimited, "");
  const std::string wholeDelimited = drain(plainDelimited);
  const std::string openMetrics = "application/openmetrics-text;version=1.0.0";
  const std::string wholeOpenMetrics = EncodeOpenMetrics(gathered.value);

  struct Case {
    const char* name;
    std::string accept;
    std::string encoding;
    // A reference, so the expected strings above must outlive the table.
    const std::string& expected;
  };
  const Case cases[] = {
      {"text", "", "", whole},
      {"text, gzip", "", "gzip", whole},
      {"text, zstd", "", "zstd", whole},
      {"delimited, gzip", delimited, "gzip", wholeDelimited},
      {"delimited, zstd", delimited, "zstd", wholeDelimited},
      {"OpenMetrics", openMetrics, "", wholeOpenMetrics},
      {"OpenMetrics, gzip", openMetrics, "gzip", wholeOpenMetrics},
      {"OpenMetrics, zstd", openMetrics, "zstd", wholeOpenMetrics},
  };
  for (const auto& c : cases) {
    auto answer = Serve(reg_, {}, c.accept, c.encoding);
    EXPECT_EQ(answer.status, 200) << c.name;
    ASSERT_TRUE(answer.more) << c.name;
    EXPECT_EQ(answer.contentEncoding, c.encoding) << c.name;
    // The first part stops near the limit, not at the end.
    EXPECT_LT(answer.body.size(), 2 * kWholeAnswerLimit) << c.name;
    int pieces = 0;
    const std::string body = drain(answer, &pieces);
    EXPECT_GT(pieces, 1) << c.name;
    std::string decoded = body;
    if (c.encoding == "gzip") decoded = gunzip(body);
    // A frame produced in pieces may lack its size, so the streaming decoder reads it.
    if (c.encoding == "zstd") decoded = unzstdStream(body);
    EXPECT_EQ(decoded, c.expected) << c.name;
  }
  EXPECT_GT(wholeDelimited.size(), kWholeAnswerLimit);
}

TEST_F(LargeServeTest, TheDuplicateSampleErrorIsFoundBeforeAnyByteIsMade) {
  // The duplicate sits in the last family, far past what goes out first.
  source_->samples.push_back(source_->samples.back());
  // A status of 200 cannot be taken back once the first part is sent, so the error has to be known
  // here, with no more to call.
  auto answer = Serve(reg_, {}, "", "gzip");
  EXPECT_EQ(answer.status, 500);
  EXPECT_FALSE(answer.more);
  EXPECT_THAT(answer.body, StartsWith("An error has occurred while serving metrics:\n\n1 error(s) occurred:\n* "
                                      "collected metric \"pacemaker_family_39\""));
}

TEST(ServeEmptyTest, EmptyRegistryServesAnEmptyBody) {
  Registry reg;
  auto answer = Serve(reg, {}, "", "gzip");
  EXPECT_EQ(answer.status, 200);
  // Even an empty body is a proper gzip stream; gunzip would fail on zero bytes.
  EXPECT_EQ(gunzip(answer.body), "");
  // OpenMetrics still ends its body.
  auto om = Serve(reg, {}, "application/openmetrics-text", "gzip");
  EXPECT_EQ(om.contentType, "application/openmetrics-text; version=0.0.1; charset=utf-8; escaping=underscores");
  EXPECT_EQ(gunzip(om.body), "# EOF\n");
}

}  // namespace
}  // namespace corvane::exposition
