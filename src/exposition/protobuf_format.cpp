/*
 * Writes metric families in protocol-buffer form, encoding the wire bytes by hand. Every length
 * prefix precedes its content, so familySizes first computes the sizes and putFamily then writes
 * with them; the two must agree byte for byte, and a field added to one has to be added to the
 * other. The delimited form puts the family's size in front of those bytes. The text forms parse
 * the same bytes into the generated message and let the protobuf library print it.
 */
#include "exposition/protobuf_format.h"

#include <google/protobuf/text_format.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/prometheus/client/metrics.pb.h"

namespace corvane::exposition {

namespace {

// Field numbers and wire types of the MetricFamily schema used here.
constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kFixed64 = 1;
constexpr std::uint32_t kLengthDelimited = 2;
constexpr std::uint32_t kFamilyName = 1, kFamilyHelp = 2, kFamilyType = 3, kFamilyMetric = 4;
constexpr std::uint32_t kMetricLabel = 1, kMetricGauge = 2, kMetricCounter = 3;
constexpr std::uint32_t kLabelName = 1, kLabelValue = 2;
// A gauge's and a counter's value are both field 1 of their message.
constexpr std::uint32_t kValue = 1;
constexpr std::uint64_t kTypeCounter = 0, kTypeGauge = 1;

// Must count exactly the bytes putVarint writes: one for each started group of 7 bits, and one for
// zero.
std::size_t varintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Writes 7 bits at a time, lowest first, with the high bit set on all bytes but the last: 300
// becomes AC 02. Ten bytes hold the longest case, as 64 bits make ten groups of 7.
void putVarint(std::string& out, std::uint64_t v) {
  char buf[10];
  std::size_t n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<char>(v);
  out.append(buf, n);
}

// Field 4 with wire type 2 gives 0x22. The size functions count each tag as one byte, which holds
// only for field numbers up to 15.
void putTag(std::string& out, std::uint32_t field, std::uint32_t wire) { putVarint(out, (field << 3) | wire); }

std::size_t stringFieldSize(std::size_t len) { return 1 + varintSize(len) + len; }

void putString(std::string& out, std::uint32_t field, std::string_view s) {
  putTag(out, field, kLengthDelimited);
  putVarint(out, s.size());
  out.append(s);
}

std::size_t labelSize(const Label& l) { return stringFieldSize(l.name.size()) + stringFieldSize(l.value.size()); }

// The tag of the value field and the 8 bytes of a double.
constexpr std::size_t kValueSize = 1 + 8;

std::size_t metricSize(const Metric& m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < m.labelCount(); ++i) {
    std::size_t ls = labelSize(m.label(i));
    n += 1 + varintSize(ls) + ls;
  }
  // The gauge or counter message adds 11 bytes: its tag, a one-byte length and the 9 bytes of
  // content. With one label of name "a" and value "bc", which takes 7 bytes plus tag and length,
  // the metric comes to 20.
  return n + 1 + varintSize(kValueSize) + kValueSize;
}

// A family's wire size and that of each of its metrics, which the writing
// needs again for the length prefixes.
struct FamilySizes {
  std::size_t total = 0;
  std::vector<std::size_t> metrics;
};

FamilySizes familySizes(const MetricFamily& f) {
  FamilySizes sizes;
  // The final 2 are the type field's tag and its value, which is 0 or 1 and so fits one byte. Name
  // and help are counted even when empty, since putFamily writes them regardless.
  sizes.total = stringFieldSize(f.name.size()) + stringFieldSize(f.help.size()) + 2;
  sizes.metrics.reserve(f.metrics.size());
  for (const auto& m : f.metrics) {
    std::size_t ms = metricSize(m);
    sizes.metrics.push_back(ms);
    sizes.total += 1 + varintSize(ms) + ms;
  }
  return sizes;
}

void putFamily(std::string& out, const MetricFamily& f, const FamilySizes& sizes) {
  putString(out, kFamilyName, f.name);
  putString(out, kFamilyHelp, f.help);
  putTag(out, kFamilyType, kVarint);
  putVarint(out, f.type == MetricType::Counter ? kTypeCounter : kTypeGauge);
  for (std::size_t mi = 0; mi < f.metrics.size(); ++mi) {
    const Metric& m = f.metrics[mi];
    putTag(out, kFamilyMetric, kLengthDelimited);
    // Relies on sizes.metrics having been filled from the same family in the same order.
    putVarint(out, sizes.metrics[mi]);
    for (std::size_t i = 0; i < m.labelCount(); ++i) {
      const Label l = m.label(i);
      putTag(out, kMetricLabel, kLengthDelimited);
      putVarint(out, labelSize(l));
      putString(out, kLabelName, l.name);
      putString(out, kLabelValue, l.value);
    }
    putTag(out, f.type == MetricType::Counter ? kMetricCounter : kMetricGauge, kLengthDelimited);
    putVarint(out, kValueSize);
    putTag(out, kValue, kFixed64);
    std::uint64_t bits;
    std::memcpy(&bits, &m.value, sizeof bits);
    char le[8];
    // The shifts put the lowest byte first whatever the host's byte order, as the wire format
    // requires: 1.0 ends in F0 3F.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    out.append(le, sizeof le);
  }
}

// Touches `out` only after both parsing and printing have succeeded, so a failed family leaves no
// partial text behind.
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
  // Single-line text has no line end of its own, so one is added to keep families apart;
  // multi-line text that already ends in one gets no second.
  if (text.empty() || text.back() != '\n') out += '\n';
  return {};
}

}  // namespace

std::string SerializeFamily(const MetricFamily& family) {
  const FamilySizes sizes = familySizes(family);
  std::string out;
  out.reserve(sizes.total);
  putFamily(out, family, sizes);
  return out;
}

void AppendDelimitedFamily(std::string& out, const MetricFamily& family) {
  const FamilySizes sizes = familySizes(family);
  out.reserve(out.size() + varintSize(sizes.total) + sizes.total);
  putVarint(out, sizes.total);
  putFamily(out, family, sizes);
}

utils::Error AppendProtoTextFamily(std::string& out, const MetricFamily& family) {
  return appendProtoText(out, family, false);
}

utils::Error AppendProtoCompactTextFamily(std::string& out, const MetricFamily& family) {
  return appendProtoText(out, family, true);
}

}  // namespace corvane::exposition
