#include "exposition/text_format.h"

#include "exposition/float_text.h"

namespace corvane::exposition {

namespace {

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
      out += rep;
      start = i + 1;
    }
  }
  out.append(s.data() + start, s.size() - start);
}

}  // namespace

void AppendTextFamily(std::string& out, const MetricFamily& family) {
  out += "# HELP ";
  out += family.name;
  out += ' ';
  appendEscaped(out, family.help, false);
  out += "\n# TYPE ";
  out += family.name;
  out += " gauge\n";
  for (const auto& m : family.metrics) {
    out += family.name;
    if (!m.labels.empty()) {
      out += '{';
      for (std::size_t i = 0; i < m.labels.size(); ++i) {
        if (i > 0) out += ',';
        out += m.labels[i].name;
        out += "=\"";
        appendEscaped(out, m.labels[i].value, true);
        out += '"';
      }
      out += '}';
    }
    out += ' ';
    AppendFloat(out, m.value);
    out += '\n';
  }
}

std::string EncodeText(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const auto& f : families) AppendTextFamily(out, f);
  return out;
}

}  // namespace corvane::exposition
