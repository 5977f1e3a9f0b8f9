/*
 * Encodes one family per call and frees its metrics right after, so memory shrinks as the body
 * goes out. Done() turns true only on the call after the last family, or at an encoding error.
 */
#include "exposition/body_stream.h"

#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace corvane::exposition {

BodyStream::BodyStream(Format format, std::vector<MetricFamily> families)
    : format_(format), families_(std::move(families)) {}

bool BodyStream::Next(std::string& out) {
  if (!done_ && next_ < families_.size()) {
    MetricFamily& f = families_[next_++];
    // Only the two proto text encoders can set this; the other formats run through every family.
    utils::Error err;
    switch (format_) {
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
    // Written: its metrics are not needed any more.
    std::vector<Metric>().swap(f.metrics);
    if (!err) return true;
  }
  done_ = true;
  std::vector<MetricFamily>().swap(families_);
  return false;
}

}  // namespace corvane::exposition
