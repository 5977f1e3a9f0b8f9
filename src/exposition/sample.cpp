#include "exposition/sample.h"

#include <cstdint>
#include <cstring>

namespace corvane::exposition {

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Label values are nearly always ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    std::uint32_t cp;
    std::uint32_t min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p < len) return false;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len;
  }
  return true;
}

Sample MustNewConstGauge(const DescPtr& desc, double value, LabelValues labelValues) {
  if (!desc) throw SampleError("cannot build a sample without a descriptor");
  const auto& names = desc->labelNames();
  if (labelValues.size() != names.size()) {
    throw SampleError("inconsistent label cardinality for metric \"" + desc->fqName() + "\": expected " +
                      std::to_string(names.size()) + " label values but got " +
                      std::to_string(labelValues.size()));
  }
  for (std::size_t i = 0; i < labelValues.size(); ++i) {
    if (!validUtf8(labelValues[i])) {
      throw SampleError("label value of \"" + names[i] + "\" for metric \"" + desc->fqName() +
                        "\" is not valid UTF-8");
    }
  }
  return Sample{desc, value, std::move(labelValues)};
}

}  // namespace corvane::exposition
