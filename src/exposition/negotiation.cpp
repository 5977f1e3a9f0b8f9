#include "exposition/negotiation.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <string>
#include <vector>

#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace corvane::exposition {

namespace {

struct Param {
  std::string name;
  std::string value;
};

// One comma-separated element of an Accept-style header.
struct Element {
  std::string token;  // media range or coding, lower case
  std::vector<Param> params;
  double q = 1;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits on `sep` outside double-quoted strings.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Inside quotes a backslash hides the next character, so an escaped quote does not end the
    // string.
    if (quoted && s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The remainder is added even when empty, so there is at least one part and parseHeader can read
  // pieces[0] unchecked. After an unclosed quote, everything up to the end lands in this part.
  parts.push_back(s.substr(start));
  return parts;
}

// Strips the quotes only if both are present, otherwise returns the text as it is. The backslash
// of an escape is dropped and the character after it kept.
std::string unquote(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    // A backslash right before the closing quote has nothing to escape and is kept as a character.
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// A q-value is a number from 0 to 1; anything else makes the element unacceptable.
double parseQ(std::string_view v) {
  double q = 0;
  auto res = std::from_chars(v.data(), v.data() + v.size(), q);
  // The number must use up the whole value, so "0.5x" gives 0, as do "1.5" and an empty value.
  // Writing the test as !(q >= 0) also catches NaN, for which q < 0 would be false.
  if (res.ec != std::errc() || res.ptr != v.data() + v.size() || !(q >= 0) || q > 1) return 0;
  return q;
}

// Highest q first, the client's order kept at equal q; refused (q=0) elements last.
std::vector<Element> parseHeader(std::string_view header) {
  std::vector<Element> out;
  for (std::string_view part : split(header, ',')) {
    auto pieces = split(part, ';');
    Element e;
    e.token = lower(trim(pieces[0]));
    if (e.token.empty()) continue;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      std::string_view p = trim(pieces[i]);
      auto eq = p.find('=');
      std::string name = lower(trim(p.substr(0, eq)));
      // The value keeps its case, because the proto parameter is later compared with a mixed-case
      // message name. A bare "q" without "=" gets an empty value, which parseQ turns into 0.
      std::string value = eq == std::string_view::npos ? std::string() : unquote(trim(p.substr(eq + 1)));
      if (name == "q") {
        e.q = parseQ(value);
      } else {
        e.params.push_back(Param{std::move(name), std::move(value)});
      }
    }
    out.push_back(std::move(e));
  }
  // The sort has to be stable to keep the client's order: "gzip;q=0.5, zstd, identity" becomes
  // zstd, identity, gzip.
  std::stable_sort(out.begin(), out.end(), [](const Element& a, const Element& b) { return a.q > b.q; });
  return out;
}

// Returns the first parameter of that name, or null if there is none. The pointer leads into `e`
// and must not outlive it.
const std::string* param(const Element& e, std::string_view name) {
  for (const auto& p : e.params) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

}  // namespace

Format NegotiateFormat(std::string_view accept) {
  for (const auto& e : parseHeader(accept)) {
    if (e.q <= 0) break;
    if (e.token == "application/vnd.google.protobuf") {
      const std::string* proto = param(e, "proto");
      const std::string* encoding = param(e, "encoding");
      if (!proto || *proto != "io.prometheus.client.MetricFamily" || !encoding) continue;
      if (*encoding == "delimited") return Format::ProtoDelimited;
      if (*encoding == "text") return Format::ProtoText;
      if (*encoding == "compact-text") return Format::ProtoCompactText;
      continue;
    }
    if (e.token == "text/plain") {
      const std::string* version = param(e, "version");
      if (!version || *version == "0.0.4") return Format::Text;
      continue;
    }
    if (e.token == "application/openmetrics-text") {
      // escaping= is accepted whatever it asks: every name published here
      // is a legacy one, which each escaping scheme leaves as it is.
      const std::string* version = param(e, "version");
      if (version && *version == "1.0.0") return Format::OpenMetrics;
      if (!version || *version == "0.0.1") return Format::OpenMetrics001;
      continue;
    }
    if (e.token == "*/*" || e.token == "text/*") return Format::Text;
  }
  return Format::Text;
}

std::string_view ContentType(Format format) {
  switch (format) {
    case Format::ProtoDelimited:
      return kProtoDelimitedContentType;
    case Format::ProtoText:
      return kProtoTextContentType;
    case Format::ProtoCompactText:
      return kProtoCompactTextContentType;
    case Format::OpenMetrics:
      return kOpenMetricsContentType;
    case Format::OpenMetrics001:
      return kOpenMetrics001ContentType;
    case Format::Text:
      break;
  }
  return kTextContentType;
}

Encoding NegotiateEncoding(std::string_view acceptEncoding) {
  auto elements = parseHeader(acceptEncoding);
  auto listed = [&elements](std::string_view coding) {
    return std::any_of(elements.begin(), elements.end(), [coding](const Element& e) { return e.token == coding; });
  };
  // The first coding we offer wins. "*" stands for any coding not named
  // in the header; identity first, as it needs no work from either side.
  for (const auto& e : elements) {
    if (e.q <= 0) break;
    if (e.token == "gzip") return Encoding::Gzip;
    if (e.token == "zstd") return Encoding::Zstd;
    if (e.token == "identity") return Encoding::Identity;
    if (e.token == "*") {
      // For "identity;q=0, *" the star sorts first; identity is named in the header and so
      // skipped, and gzip is returned. If all three are named, the walk goes on to the next
      // element.
      if (!listed("identity")) return Encoding::Identity;
      if (!listed("gzip")) return Encoding::Gzip;
      if (!listed("zstd")) return Encoding::Zstd;
    }
  }
  // Nothing acceptable, not even identity ("identity;q=0"): an uncompressed
  // body is still the answer most likely to be usable.
  return Encoding::Identity;
}

std::string_view ContentEncoding(Encoding encoding) {
  switch (encoding) {
    case Encoding::Gzip:
      return "gzip";
    case Encoding::Zstd:
      return "zstd";
    case Encoding::Identity:
      break;
  }
  return {};
}

}  // namespace corvane::exposition
