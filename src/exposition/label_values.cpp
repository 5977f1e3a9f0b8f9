/*
 * Builds, shares and frees the block behind a LabelValues. Both list constructors hand their range
 * to pack, which fills a new block with a reference count of one; copying adds a reference, moving
 * takes over the pointer and release gives one up. An empty list is held as a null pointer, so
 * each of these has to accept null.
 */
#include "exposition/label_values.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane::exposition {

namespace {

std::atomic_ref<std::uint32_t> references(std::uint32_t* block) { return std::atomic_ref<std::uint32_t>(block[0]); }

}  // namespace

template <typename It>
void LabelValues::pack(It first, It last, std::size_t count) {
  release();
  if (count == 0) return;
  std::size_t total = 0;
  for (It it = first; it != last; ++it) total += std::string_view(*it).size();
  // Offsets are 32 bits wide, so a longer total is refused before anything is allocated.
  if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("label values too long");
  const std::size_t head = count + 3;
  // The byte area is rounded up to whole words: two values of 5 bytes in all take 5 words of head
  // and 2 of bytes.
  auto* block = new std::uint32_t[head + (total + 3) / 4];
  block[0] = 1;
  std::uint32_t* h = block + 1;
  char* out = reinterpret_cast<char*>(block + head);
  h[0] = static_cast<std::uint32_t>(count);
  std::uint32_t at = 0;
  std::size_t i = 0;
  for (It it = first; it != last; ++it, ++i) {
    std::string_view v(*it);
    // The values "ab", "" and "c" get offsets 0, 2 and 2, and the closing offset is 3; a length is
    // the gap to the next offset.
    h[1 + i] = at;
    if (!v.empty()) std::memcpy(out + at, v.data(), v.size());
    at += static_cast<std::uint32_t>(v.size());
  }
  h[1 + count] = at;
  data_ = block;
}

LabelValues::LabelValues(const std::vector<std::string>& values) { pack(values.begin(), values.end(), values.size()); }

LabelValues::LabelValues(std::initializer_list<std::string_view> values) {
  pack(values.begin(), values.end(), values.size());
}

LabelValues::LabelValues(const LabelValues& other) : data_(other.data_) {
  // Relaxed is enough, as the holder being copied already keeps the block alive.
  if (data_) references(data_).fetch_add(1, std::memory_order_relaxed);
}

LabelValues& LabelValues::operator=(const LabelValues& other) {
  if (this != &other) *this = LabelValues(other);
  return *this;
}

LabelValues& LabelValues::operator=(LabelValues&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void LabelValues::release() noexcept {
  // The last holder frees the block; what the others wrote before letting go
  // happens before that (acquire-release), as for shared_ptr.
  if (data_ && references(data_).fetch_sub(1, std::memory_order_acq_rel) == 1) delete[] data_;
  data_ = nullptr;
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
