/*
 * Compares the hand-written protobuf encoders with the protobuf library, used here as the
 * reference. The same sample families are serialized both ways and compared byte for byte, then
 * the delimited and text outputs are parsed back with the library. The families cover long
 * strings, empty values, NaN, zero, missing descriptors and a family without metrics.
 */
#include "exposition/protobuf_format.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/delimited_message_util.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "io/prometheus/client/metrics.pb.h"

namespace corvane::exposition {
namespace {

namespace pb = io::prometheus::client;

// Label texts long enough to need multi-byte length prefixes at every level;
// labels declared out of name order, as they are sent in name order.
std::vector<MetricFamily> sampleFamilies() {
  // Values follow this order, so the first metric has an empty value label and a name of 200
  // characters. A length of 200 is above 127, the most a one-byte varint can hold, so its prefix
  // takes two bytes.
  auto attr = NewDesc("", "", "pacemaker_node_attribute", "", {"value", "name"});
  return {
      {"pacemaker_node_attribute",
       "Attributes.",
       {
           {attr, {"", std::string(200, 'n')}, -2.5},
           {attr, {"caf\xc3\xa9", "x"}, std::nan("")},
       }},
      {"pacemaker_up", "", {{nullptr, {}, 0}}},
      {"wide", std::string(300, 'h'), {}},
      {"sent_bytes_total", "Bytes.", {{nullptr, {}, 12345}}, MetricType::Counter},
  };
}

// Builds the same family through the generated classes. Setters are called even for empty strings
// and zeros, because a field that was set is written out while an unset one is left out, and the
// bytes must match.
pb::MetricFamily reference(const MetricFamily& f) {
  pb::MetricFamily m;
  m.set_name(f.name);
  m.set_help(f.help);
  const bool counter = f.type == MetricType::Counter;
  m.set_type(counter ? pb::COUNTER : pb::GAUGE);
  for (const auto& metric : f.metrics) {
    auto* out = m.add_metric();
    // Reads labels through label(i), which yields them in name order, so the reference has the
    // same label order as the encoder's output.
    for (std::size_t i = 0; i < metric.labelCount(); ++i) {
      auto* lp = out->add_label();
      lp->set_name(std::string(metric.label(i).name));
      lp->set_value(std::string(metric.label(i).value));
    }
    if (counter) {
      out->mutable_counter()->set_value(metric.value);
    } else {
      out->mutable_gauge()->set_value(metric.value);
    }
  }
  return m;
}

TEST(ProtobufFormatTest, WireFormMatchesTheLibrarysOwn) {
  for (const auto& f : sampleFamilies()) {
    SCOPED_TRACE(f.name);
    std::string want;
    ASSERT_TRUE(reference(f).SerializeToString(&want));
    EXPECT_EQ(SerializeFamily(f), want);
  }
}

TEST(ProtobufFormatTest, DelimitedBodyDecodesFamilyByFamily) {
  auto families = sampleFamilies();
  std::string body;
  for (const auto& f : families) AppendDelimitedFamily(body, f);

  // The stream reads straight from body without copying it, so body must stay unchanged until the
  // loop ends.
  google::protobuf::io::ArrayInputStream raw(body.data(), static_cast<int>(body.size()));
  std::vector<pb::MetricFamily> decoded;
  for (;;) {
    pb::MetricFamily m;
    bool eof = false;
    if (!google::protobuf::util::ParseDelimitedFromZeroCopyStream(&m, &raw, &eof)) {
      // The parser returns false both at a clean end and on broken data; eof is true just for the
      // clean end.
      ASSERT_TRUE(eof) << "undecodable message after " << decoded.size();
      break;
    }
    decoded.push_back(std::move(m));
  }
  ASSERT_EQ(decoded.size(), families.size());
  const auto& first = decoded[0];
  EXPECT_EQ(first.name(), "pacemaker_node_attribute");
  EXPECT_EQ(first.type(), pb::GAUGE);
  ASSERT_EQ(first.metric_size(), 2);
  // Labels go out in name order, not in the descriptor's.
  EXPECT_EQ(first.metric(0).label(0).name(), "name");
  // The 200-character text was the second value given and comes first here, so values must move
  // together with their names.
  EXPECT_EQ(first.metric(0).label(0).value(), std::string(200, 'n'));
  // An empty label value is still sent.
  EXPECT_TRUE(first.metric(0).label(1).has_value());
  EXPECT_EQ(first.metric(0).label(1).value(), "");
  EXPECT_EQ(first.metric(0).gauge().value(), -2.5);
  EXPECT_TRUE(std::isnan(first.metric(1).gauge().value()));
  EXPECT_EQ(first.metric(1).label(1).value(), "caf\xc3\xa9");
  // A zero value is still present, as a gauge is.
  EXPECT_TRUE(decoded[1].metric(0).gauge().has_value());
  EXPECT_TRUE(decoded[1].has_help());
  // A counter family carries its values in the counter message.
  EXPECT_EQ(decoded[3].type(), pb::COUNTER);
  EXPECT_FALSE(decoded[3].metric(0).has_gauge());
  EXPECT_EQ(decoded[3].metric(0).counter().value(), 12345);
}

TEST(ProtobufFormatTest, TextFormsParseBack) {
  auto families = sampleFamilies();
  std::string compact;
  for (const auto& f : families) ASSERT_FALSE(AppendProtoCompactTextFamily(compact, f));
  std::istringstream lines(compact);
  std::string line;
  std::size_t i = 0;
  // Reading by line works because the compact form puts each family on one line, so line i belongs
  // to families[i].
  while (std::getline(lines, line)) {
    ASSERT_LT(i, families.size());
    pb::MetricFamily m;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(line, &m)) << line;
    // Comparing serialized bytes also covers the NaN sample, which would fail a comparison by
    // value because NaN is not equal to itself.
    EXPECT_EQ(m.SerializeAsString(), SerializeFamily(families[i])) << line;
    ++i;
  }
  // Catches families missing at the end, which the check inside the loop cannot see.
  EXPECT_EQ(i, families.size());

  std::string text;
  ASSERT_FALSE(AppendProtoTextFamily(text, families[0]));
  // More than three newlines shows that this form spreads one family over several lines, unlike
  // the compact one.
  EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3);
  pb::MetricFamily m;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  EXPECT_EQ(m.name(), families[0].name);
  EXPECT_EQ(m.metric_size(), 2);
}

}  // namespace
}  // namespace corvane::exposition
