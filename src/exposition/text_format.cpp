#include "exposition/text_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utils/float_text.h"

namespace corvane::exposition {

namespace {

constexpr std::string_view kHelp = "# HELP ", kType = "\n# TYPE ", kGauge = " gauge\n", kCounter = " counter\n",
                           kUnknown = " unknown\n";

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes of `w` is `c`.
constexpr std::uint64_t hasByte(std::uint64_t w, unsigned char c) {
  // Bytes equal to `c` become 0, and subtracting 1 from a 0 byte sets its high bit, which ~x lets
  // through. A borrow can also mark a byte above a match, so the result tells that there is a
  // match, not where.
  const std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// Where the first character needing an escape stands, or s.size().
std::size_t plainRun(std::string_view s, bool escapeQuote) {
  std::size_t i = 0;
  for (; s.size() - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    if (hasByte(w, '\\') | hasByte(w, '\n') | (escapeQuote ? hasByte(w, '"') : 0)) break;
  }
  // Finds the exact place in the word that stopped the loop above, or checks the last bytes, fewer
  // than eight, when no word did.
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' || c == '\n' || (c == '"' && escapeQuote)) break;
  }
  return i;
}

// Copies plain runs whole and puts a two-character escape between them. Help text leaves double
// quotes alone; label values escape them, because they stand inside quotes.
void appendEscaped(std::string& out, std::string_view s, bool escapeQuote) {
  for (;;) {
    const std::size_t run = plainRun(s, escapeQuote);
    out.append(s.data(), run);
    if (run == s.size()) return;
    const char c = s[run];
    out += '\\';
    out += c == '\n' ? 'n' : c;
    s.remove_prefix(run + 1);
  }
}

// The fixed text of one descriptor's metric lines, so a line is written as a
// few runs: `name{a="` value `",b="` value `"} ` value.
struct LineText {
  const Desc* desc = nullptr;
  std::string head;
  std::vector<std::string> between;
};

// For family `up` with labels a and b, `head` becomes `up{a="` and `between` holds `",b="`: one
// piece fewer than there are labels.
LineText lineText(std::string_view family, const Metric& m) {
  LineText t;
  t.desc = m.desc.get();
  for (std::size_t i = 0; i < m.labelCount(); ++i) {
    std::string& piece = i == 0 ? t.head : t.between.emplace_back();
    if (i == 0) {
      piece.append(family);
      piece += '{';
    } else {
      piece += "\",";
    }
    piece.append(m.label(i).name);
    piece += "=\"";
  }
  return t;
}

// OpenMetrics marks every number as a float: "1.0" where the text format
// writes "1"; "1e+06", "0.5", "NaN" and "+Inf" stay as they are.
template <bool OpenMetrics>
void appendValue(std::string& out, double v) {
  char buf[utils::kMaxFloatText + 2];
  std::size_t n = utils::FormatFloat(buf, v, utils::NegativeZero::AsZero);
  if (OpenMetrics && std::all_of(buf, buf + n, [](char c) { return c == '-' || (c >= '0' && c <= '9'); })) {
    buf[n++] = '.';
    buf[n++] = '0';
  }
  buf[n] = '\n';
  out.append(buf, n + 1);
}

// The header lines, then one line per metric. OpenMetrics names a counter's
// family without its "_total" (its samples keep it) and escapes quotes in
// the help text too.
template <bool OpenMetrics>
void appendFamily(std::string& out, const MetricFamily& family) {
  std::string_view head = family.name;
  std::string_view type = family.type == MetricType::Counter ? kCounter : kGauge;
  if (OpenMetrics && family.type == MetricType::Counter) {
    if (head.ends_with("_total")) {
      head.remove_suffix(6);
    } else {
      type = kUnknown;
    }
  }
  out.append(kHelp);
  out.append(head);
  out += ' ';
  appendEscaped(out, family.help, OpenMetrics);
  out.append(kType);
  out.append(head);
  out.append(type);

  std::vector<LineText> texts;
  const LineText* last = nullptr;
  for (const auto& m : family.metrics) {
    const std::size_t n = m.labelCount();
    if (n == 0) {
      out.append(family.name);
      out += ' ';
      appendValue<OpenMetrics>(out, m.value);
      continue;
    }
    if (!last || last->desc != m.desc.get()) {
      last = nullptr;
      for (const auto& t : texts) {
        if (t.desc == m.desc.get()) last = &t;
      }
      if (!last) last = &texts.emplace_back(lineText(family.name, m));
    }
    const auto& order = m.desc->labelOrder();
    out.append(last->head);
    appendEscaped(out, m.labelValues[order[0]], true);
    for (std::size_t i = 1; i < n; ++i) {
      out.append(last->between[i - 1]);
      appendEscaped(out, m.labelValues[order[i]], true);
    }
    out.append("\"} ", 3);
    appendValue<OpenMetrics>(out, m.value);
  }
}

}  // namespace

void AppendTextFamily(std::string& out, const MetricFamily& family) { appendFamily<false>(out, family); }

void AppendOpenMetricsFamily(std::string& out, const MetricFamily& family) { appendFamily<true>(out, family); }

std::size_t TextSizeHint(const std::vector<MetricFamily>& families) {
  char buf[utils::kMaxFloatText];
  std::size_t n = 0;
  const Desc* desc = nullptr;
  std::size_t fixed = 0;  // per labelled line of `desc`: the names, braces and quotes
  for (const auto& f : families) {
    n += kHelp.size() + kType.size() + kCounter.size() + 2 * f.name.size() + f.help.size() + 1;
    for (const auto& m : f.metrics) {
      const double v = m.value;
      n += f.name.size() + 2 + (v == 0 || v == 1 ? 1 : utils::FormatFloat(buf, v, utils::NegativeZero::AsZero));
      if (m.labelValues.empty()) continue;
      if (m.desc.get() != desc) {
        desc = m.desc.get();
        // 1 plus 4 per name covers braces, equals signs, quotes and commas: names a and b give 1 +
        // 5 + 5 = 11, the length of `{a="",b=""}`.
        fixed = 1;
        for (const auto& name : desc->labelNames()) fixed += name.size() + 4;
      }
      n += fixed;
      for (const auto& value : m.labelValues) n += value.size();
    }
  }
  // Escapes are rare; a little room spares a regrowth for a few of them.
  return n + n / 256 + 64;
}

std::string EncodeText(const std::vector<MetricFamily>& families) {
  std::string out;
  out.reserve(TextSizeHint(families));
  for (const auto& f : families) AppendTextFamily(out, f);
  return out;
}

std::string EncodeOpenMetrics(const std::vector<MetricFamily>& families) {
  std::string out;
  out.reserve(TextSizeHint(families));
  for (const auto& f : families) AppendOpenMetricsFamily(out, f);
  out.append(kOpenMetricsEnd);
  return out;
}

}  // namespace corvane::exposition
