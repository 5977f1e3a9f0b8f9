#include "exposition/handler.h"

#include "exposition/compression.h"
#include "exposition/negotiation.h"
#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace corvane::exposition {

namespace {

// About the size of the text form, which no other form exceeds by much;
// reserving it up front spares the body's repeated regrowth.
std::size_t estimateSize(const std::vector<MetricFamily>& families) {
  std::size_t n = 0;
  for (const auto& f : families) {
    n += 2 * f.name.size() + f.help.size() + 24;
    for (const auto& m : f.metrics) {
      n += f.name.size() + 28;
      for (const auto& l : m.labels) n += l.name.size() + l.value.size() + 4;
    }
  }
  return n;
}

// Writes the families one by one and stops at the first that fails, keeping
// what was written before it.
std::string encode(Format format, const std::vector<MetricFamily>& families) {
  std::string out;
  out.reserve(estimateSize(families));
  for (const auto& f : families) {
    utils::Error err;
    switch (format) {
      case Format::Text:
        AppendTextFamily(out, f);
        break;
      case Format::ProtoDelimited:
        AppendDelimitedFamily(out, f);
        break;
      case Format::ProtoText:
        err = AppendProtoTextFamily(out, f);
        break;
      case Format::ProtoCompactText:
        err = AppendProtoCompactTextFamily(out, f);
        break;
    }
    if (err) break;
  }
  return out;
}

}  // namespace

HttpAnswer Serve(Registry& reg, std::string_view accept, std::string_view acceptEncoding) {
  auto gathered = reg.Gather();
  if (gathered.err) {
    return HttpAnswer{500, "text/plain; charset=utf-8", "",
                      "An error has occurred while serving metrics:\n\n" + gathered.err.text() + "\n"};
  }
  Format format = NegotiateFormat(accept);
  Encoding encoding = NegotiateEncoding(acceptEncoding);
  HttpAnswer answer{200, std::string(ContentType(format)), "", encode(format, gathered.value)};
  if (encoding == Encoding::Identity) return answer;
  auto compressed = Compress(encoding, answer.body);
  // A body that cannot be compressed is still served, uncompressed.
  if (!compressed.err) {
    answer.body = std::move(compressed.value);
    answer.contentEncoding = std::string(ContentEncoding(encoding));
  }
  return answer;
}

}  // namespace corvane::exposition
