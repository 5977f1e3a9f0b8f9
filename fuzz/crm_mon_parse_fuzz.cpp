// Feeds arbitrary bytes to the status document decoder, both directly and
// through the scrape's logging wrapper, in each way a scrape decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collectors/crm_mon/decode.h"
#include "logger/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Warnings and errors are still formatted, but kept in memory, not printed.
  static corvane::logger::Capture quiet(corvane::logger::Level::Warn);
  quiet.clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::collectors::crm_mon::CrmMonStruct doc;
  (void)corvane::collectors::crm_mon::decodeCrmMon(text, doc);
  (void)corvane::collectors::crm_mon::parseCrmMonXML(text);
  (void)corvane::collectors::crm_mon::parseCrmMonXML(text, {.keepOperationHistory = false});
  (void)corvane::collectors::crm_mon::parseCrmMonXML(text, {.keepOperationHistory = true, .readOperationTimes = true});
  return 0;
}
