#include "exposition/serve.h"

#include <memory>

#include "exposition/body_stream.h"
#include "exposition/compression.h"
#include "exposition/negotiation.h"

namespace corvane::exposition {

namespace {

// The rest of a large body, from where `plain` stopped, through `coder`
// (null: uncompressed).
std::function<bool(std::string&)> rest(std::shared_ptr<BodyStream> plain, std::shared_ptr<Compressor> coder) {
  if (!coder) return [plain](std::string& out) { return plain->Next(out); };
  return [plain, coder, buf = std::string()](std::string& out) mutable {
    buf.clear();
    const bool going = plain->Next(buf);
    // A coder that fails mid-way ends the body where it is: the client sees
    // a compressed stream cut short, as it would a cut connection.
    if (coder->Add(buf, out)) return false;
    if (!going) (void)coder->Finish(out);
    return going;
  };
}

}  // namespace

HttpAnswer Serve(Registry& reg, const utils::RequestContext& ctx, std::string_view accept,
                 std::string_view acceptEncoding) {
  auto gathered = reg.Gather(ctx);
  if (gathered.err) {
    return HttpAnswer{500, "text/plain; charset=utf-8", "",
                      "An error has occurred while serving metrics:\n\n" + gathered.err.text() + "\n", nullptr};
  }
  const Format format = NegotiateFormat(accept);
  const Encoding encoding = NegotiateEncoding(acceptEncoding);
  HttpAnswer answer{200, std::string(ContentType(format)), "", "", nullptr};

  // The first families, plain, up to the limit: a small answer ends here.
  auto plain = std::make_shared<BodyStream>(format, std::move(gathered.value));
  std::string start;
  while (start.size() < kWholeAnswerLimit && plain->Next(start)) {
  }
  const bool whole = plain->Done();
  std::shared_ptr<Compressor> coder;
  if (encoding != Encoding::Identity) {
    // A body that cannot be compressed is still served, uncompressed.
    if (whole) {
      auto compressed = Compress(encoding, start);
      if (!compressed.err) {
        start = std::move(compressed.value);
        answer.contentEncoding = std::string(ContentEncoding(encoding));
      }
    } else if (auto opened = Compressor::Open(encoding); !opened.err) {
      std::string first;
      if (!opened.value->Add(start, first)) {
        start = std::move(first);
        coder = std::move(opened.value);
        answer.contentEncoding = std::string(ContentEncoding(encoding));
      }
    }
  }
  answer.body = std::move(start);
  if (!whole) answer.more = rest(std::move(plain), std::move(coder));
  return answer;
}

}  // namespace corvane::exposition
