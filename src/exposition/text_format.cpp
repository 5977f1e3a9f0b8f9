#include "exposition/text_format.h"

#include <string_view>

#include "exposition/float_text.h"

namespace corvane::exposition {

namespace {

constexpr std::string_view kHelp = "# HELP ", kType = "\n# TYPE ", kGauge = " gauge\n";

void appendEscaped(std::string& out, std::string_view s, bool escapeQuote) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char* rep = nullptr;
    if (c == '\\') {
      rep = "\\\\";
    } else if (c == '\n') {
      rep = "\\n";
    } else if (c == '"' && escapeQuote) {
      rep = "\\\"";
    }
    if (rep) {
      out.append(s.data() + start, i - start);
      out.append(rep, 2);
      start = i + 1;
    }
  }
  out.append(s.data() + start, s.size() - start);
}

// The fixed text of one descriptor's metric lines, so a line is written as a
// few runs: `name{a="` value `",b="` value `"} ` value.
struct LineText {
  const Desc* desc = nullptr;
  std::string head;
  std::vector<std::string> between;
};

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

void appendValue(std::string& out, double v) {
  char buf[kMaxFloatText];
  const std::size_t n = FormatFloat(buf, v);
  buf[n] = '\n';
  out.append(buf, n + 1);
}

}  // namespace

void AppendTextFamily(std::string& out, const MetricFamily& family) {
  out.append(kHelp);
  out.append(family.name);
  out += ' ';
  appendEscaped(out, family.help, false);
  out.append(kType);
  out.append(family.name);
  out.append(kGauge);

  std::vector<LineText> texts;
  const LineText* last = nullptr;
  for (const auto& m : family.metrics) {
    const std::size_t n = m.labelCount();
    if (n == 0) {
      out.append(family.name);
      out += ' ';
      appendValue(out, m.value);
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
    appendValue(out, m.value);
  }
}

std::size_t TextSizeHint(const std::vector<MetricFamily>& families) {
  char buf[kMaxFloatText];
  std::size_t n = 0;
  for (const auto& f : families) {
    n += kHelp.size() + kType.size() + kGauge.size() + 2 * f.name.size() + f.help.size() + 1;
    for (const auto& m : f.metrics) {
      n += f.name.size() + 2 + FormatFloat(buf, m.value);
      const std::size_t labels = m.labelCount();
      if (labels == 0) continue;
      n += 2 + 4 * labels - 1;
      for (std::size_t i = 0; i < labels; ++i) n += m.desc->labelNames()[i].size() + m.labelValues[i].size();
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

}  // namespace corvane::exposition
