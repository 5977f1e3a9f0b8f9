#include "exposition/body_stream.h"

#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"

namespace corvane::exposition {

BodyStream::BodyStream(Format format, std::vector<MetricFamily> families)
    : format_(format), families_(std::move(families)) {}

bool BodyStream::Next(std::string& out) {
  const bool openMetrics = format_ == Format::OpenMetrics || format_ == Format::OpenMetrics001;
  if (!done_ && next_ < families_.size()) {
    MetricFamily& f = families_[next_++];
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
      case Format::OpenMetrics:
      case Format::OpenMetrics001:
        AppendOpenMetricsFamily(out, f);
        break;
    }
    // Written: its metrics are not needed any more.
    std::vector<Metric>().swap(f.metrics);
    if (!err) {
      // The last family carries the end line, so the call that completes
      // the body still appends to it.
      if (openMetrics && next_ == families_.size()) out.append(kOpenMetricsEnd);
      return true;
    }
  }
  // A body of no families is the end line alone.
  if (openMetrics && !done_ && families_.empty()) {
    out.append(kOpenMetricsEnd);
    done_ = true;
    return true;
  }
  done_ = true;
  std::vector<MetricFamily>().swap(families_);
  return false;
}

}  // namespace corvane::exposition
