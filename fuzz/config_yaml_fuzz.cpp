// Feeds arbitrary text to the configuration file's YAML decoding, into both
// configuration records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/yaml_decode.h"
#include "logger/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Warnings and errors are still formatted, but kept in memory, not printed.
  static corvane::logger::Capture quiet(corvane::logger::Level::Warn);
  quiet.clear();
  namespace detail = corvane::config::detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const detail::FirstDocument doc = detail::parseFirstDocument(text);
  if (doc.err || !doc.present) return 0;
  corvane::exporter::Config common;
  (void)detail::decodeInto(doc.root, common);
  corvane::config::Settings settings;
  (void)detail::decodeInto(doc.root, settings);
  return 0;
}
