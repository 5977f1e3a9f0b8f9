#include "exposition/label_values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane::exposition {

template <typename It>
void LabelValues::pack(It first, It last, std::size_t count) {
  if (count == 0) {
    data_.reset();
    return;
  }
  std::size_t total = 0;
  for (It it = first; it != last; ++it) total += std::string_view(*it).size();
  if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("label values too long");
  const std::size_t head = count + 2;
  auto block = std::make_unique_for_overwrite<std::uint32_t[]>(head + (total + 3) / 4);
  std::uint32_t* h = block.get();
  char* out = reinterpret_cast<char*>(h + head);
  h[0] = static_cast<std::uint32_t>(count);
  std::uint32_t at = 0;
  std::size_t i = 0;
  for (It it = first; it != last; ++it, ++i) {
    std::string_view v(*it);
    h[1 + i] = at;
    if (!v.empty()) std::memcpy(out + at, v.data(), v.size());
    at += static_cast<std::uint32_t>(v.size());
  }
  h[1 + count] = at;
  data_ = std::move(block);
}

LabelValues::LabelValues(const std::vector<std::string>& values) { pack(values.begin(), values.end(), values.size()); }

LabelValues::LabelValues(std::initializer_list<std::string_view> values) {
  pack(values.begin(), values.end(), values.size());
}

std::size_t LabelValues::words() const {
  if (!data_) return 0;
  return size() + 2 + (header()[1 + size()] + 3) / 4;
}

LabelValues::LabelValues(const LabelValues& other) {
  if (!other.data_) return;
  const std::size_t n = other.words();
  data_ = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  std::memcpy(data_.get(), other.data_.get(), n * sizeof(std::uint32_t));
}

LabelValues& LabelValues::operator=(const LabelValues& other) {
  if (this != &other) *this = LabelValues(other);
  return *this;
}

std::vector<std::string> LabelValues::toVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (auto v : *this) out.emplace_back(v);
  return out;
}

bool operator==(const LabelValues& a, const LabelValues& b) { return std::ranges::equal(a, b); }

bool operator==(const LabelValues& a, const std::vector<std::string>& b) { return std::ranges::equal(a, b); }

}  // namespace corvane::exposition
