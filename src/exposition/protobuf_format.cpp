#include "exposition/protobuf_format.h"

#include <google/protobuf/text_format.h>

#include <cstdint>
#include <cstring>

#include "io/prometheus/client/metrics.pb.h"

namespace corvane::exposition {

namespace {

// Field numbers and wire types of the MetricFamily schema used here.
constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kFixed64 = 1;
constexpr std::uint32_t kLengthDelimited = 2;
constexpr std::uint32_t kFamilyName = 1, kFamilyHelp = 2, kFamilyType = 3, kFamilyMetric = 4;
constexpr std::uint32_t kMetricLabel = 1, kMetricGauge = 2;
constexpr std::uint32_t kLabelName = 1, kLabelValue = 2;
constexpr std::uint32_t kGaugeValue = 1;
constexpr std::uint64_t kTypeGauge = 1;

std::size_t varintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void putTag(std::string& out, std::uint32_t field, std::uint32_t wire) { putVarint(out, (field << 3) | wire); }

std::size_t stringFieldSize(std::size_t len) { return 1 + varintSize(len) + len; }

void putString(std::string& out, std::uint32_t field, std::string_view s) {
  putTag(out, field, kLengthDelimited);
  putVarint(out, s.size());
  out.append(s);
}

std::size_t labelSize(const Label& l) { return stringFieldSize(l.name.size()) + stringFieldSize(l.value.size()); }

constexpr std::size_t kGaugeSize = 1 + 8;

std::size_t metricSize(const Metric& m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < m.labelCount(); ++i) {
    std::size_t ls = labelSize(m.label(i));
    n += 1 + varintSize(ls) + ls;
  }
  return n + 1 + varintSize(kGaugeSize) + kGaugeSize;
}

std::size_t familySize(const MetricFamily& f) {
  std::size_t n = stringFieldSize(f.name.size()) + stringFieldSize(f.help.size()) + 2;
  for (const auto& m : f.metrics) {
    std::size_t ms = metricSize(m);
    n += 1 + varintSize(ms) + ms;
  }
  return n;
}

void putFamily(std::string& out, const MetricFamily& f) {
  putString(out, kFamilyName, f.name);
  putString(out, kFamilyHelp, f.help);
  putTag(out, kFamilyType, kVarint);
  putVarint(out, kTypeGauge);
  for (const auto& m : f.metrics) {
    putTag(out, kFamilyMetric, kLengthDelimited);
    putVarint(out, metricSize(m));
    for (std::size_t i = 0; i < m.labelCount(); ++i) {
      const Label l = m.label(i);
      putTag(out, kMetricLabel, kLengthDelimited);
      putVarint(out, labelSize(l));
      putString(out, kLabelName, l.name);
      putString(out, kLabelValue, l.value);
    }
    putTag(out, kMetricGauge, kLengthDelimited);
    putVarint(out, kGaugeSize);
    putTag(out, kGaugeValue, kFixed64);
    std::uint64_t bits;
    std::memcpy(&bits, &m.value, sizeof bits);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
}

utils::Error appendProtoText(std::string& out, const MetricFamily& family, bool singleLine) {
  io::prometheus::client::MetricFamily msg;
  std::string wire = SerializeFamily(family);
  if (!msg.ParseFromString(wire)) {
    return utils::Error::New("cannot encode metric family \"" + family.name + "\" as protocol-buffer text");
  }
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(singleLine);
  std::string text;
  if (!printer.PrintToString(msg, &text)) {
    return utils::Error::New("cannot encode metric family \"" + family.name + "\" as protocol-buffer text");
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  out += text;
  if (text.empty() || text.back() != '\n') out += '\n';
  return {};
}

}  // namespace

std::string SerializeFamily(const MetricFamily& family) {
  std::string out;
  out.reserve(familySize(family));
  putFamily(out, family);
  return out;
}

void AppendDelimitedFamily(std::string& out, const MetricFamily& family) {
  std::size_t size = familySize(family);
  out.reserve(out.size() + varintSize(size) + size);
  putVarint(out, size);
  putFamily(out, family);
}

utils::Error AppendProtoTextFamily(std::string& out, const MetricFamily& family) {
  return appendProtoText(out, family, false);
}

utils::Error AppendProtoCompactTextFamily(std::string& out, const MetricFamily& family) {
  return appendProtoText(out, family, true);
}

}  // namespace corvane::exposition
