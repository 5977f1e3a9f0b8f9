#include "exposition/serve.h"

#include "exposition/compression.h"
#include "exposition/negotiation.h"
#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace corvane::exposition {

namespace {

// Writes the families one by one and stops at the first that fails, keeping
// what was written before it. Each family's metrics are let go once written,
// so the body and the families are not both held whole.
std::string encode(Format format, std::vector<MetricFamily>& families) {
  std::string out;
  // No other form is much larger than the text one; reserving about its
  // size spares the body's repeated regrowth.
  out.reserve(TextSizeHint(families));
  for (auto& f : families) {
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
    std::vector<Metric>().swap(f.metrics);
  }
  return out;
}

}  // namespace

HttpAnswer Serve(Registry& reg, const utils::RequestContext& ctx, std::string_view accept,
                 std::string_view acceptEncoding) {
  auto gathered = reg.Gather(ctx);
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
