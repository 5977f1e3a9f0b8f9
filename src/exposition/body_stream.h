// The body of an exposition answer, made family by family while it is
// written: each family is encoded when its turn comes and let go once
// written, so the whole text is never held. The families were gathered (and
// checked) before: nothing found here can fail the answer once its first
// bytes are out.
#pragma once

#include <string>
#include <vector>

#include "exposition/family.h"
#include "exposition/negotiation.h"

namespace corvane::exposition {

class BodyStream {
 public:
  BodyStream(Format format, std::vector<MetricFamily> families);

  // Appends the next family's encoding to `out`; false (appending nothing)
  // once every family is written, or at a family that cannot be encoded: the
  // body ends before it, keeping what that family wrote.
  bool Next(std::string& out);
  bool Done() const { return done_; }

 private:
  Format format_;
  std::vector<MetricFamily> families_;
  std::size_t next_ = 0;
  bool done_ = false;
};

}  // namespace corvane::exposition
