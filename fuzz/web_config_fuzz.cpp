// Feeds arbitrary text to the web configuration parser: whatever an operator
// drops in must come back as a configuration or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logger/capture.h"
#include "webconfig/web_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static corvane::logger::Capture quiet(corvane::logger::Level::Warn);
  quiet.clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = corvane::webconfig::ParseWebConfig(text, "/etc/corvane");
  if (parsed.err) {
    (void)parsed.err.text();
  } else {
    (void)parsed.value.files();
  }
  return 0;
}
