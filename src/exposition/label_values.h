// LabelValues: the label values of one sample, packed into a single block.
// A scrape of a large cluster holds tens of thousands of samples at once;
// one block per sample instead of a vector of strings (a buffer plus a heap
// string for every longer value) roughly halves what they hold. The block
// never changes once packed, so copies share it (a resource's state samples
// all carry the same values): a copy counts a reference instead of copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::exposition {

class LabelValues {
 public:
  LabelValues() = default;
  // Implicit, so a sample is still built from a list of strings.
  LabelValues(const std::vector<std::string>& values);  // NOLINT(google-explicit-constructor)
  LabelValues(std::initializer_list<std::string_view> values);
  LabelValues(const LabelValues& other);
  LabelValues& operator=(const LabelValues& other);
  LabelValues(LabelValues&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  LabelValues& operator=(LabelValues&& other) noexcept;
  ~LabelValues() { release(); }

  std::size_t size() const { return data_ ? header()[0] : 0; }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t* h = header();
    return {bytes() + h[1 + i], h[2 + i] - h[1 + i]};
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const LabelValues* owner, std::size_t i) : owner_(owner), i_(i) {}
    std::string_view operator*() const { return (*owner_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto before = *this;
      ++i_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const LabelValues* owner_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  std::vector<std::string> toVector() const;

  friend bool operator==(const LabelValues& a, const LabelValues& b);
  friend bool operator==(const LabelValues& a, const std::vector<std::string>& b);

 private:
  template <typename It>
  void pack(It first, It last, std::size_t count);

  void release() noexcept;

  // Layout: the reference count, then the count of values, count + 1
  // offsets into the bytes, then the bytes.
  const std::uint32_t* header() const { return data_ + 1; }
  const char* bytes() const { return reinterpret_cast<const char*>(data_ + size() + 3); }

  std::uint32_t* data_ = nullptr;
};

}  // namespace corvane::exposition
