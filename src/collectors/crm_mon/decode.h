// Decoding of the XML status document that `crm_mon -Xr` prints into the
// records of decode_struct.h. Elements and attributes map onto records by
// name; anything the records don't name is skipped, and the first malformed
// value fails the whole document.
#pragma once

#include <string_view>

#include "collectors/crm_mon/decode_struct.h"
#include "utils/error.h"

namespace corvane::collectors::crm_mon {

// What decoding keeps. The operation history is checked value by value
// either way; a scrape, which exposes nothing from it, need not hold on to it
// (on a large cluster it is most of the decoded document). The node and
// resource history records around it, which carry the fail counts, are kept.
struct DecodeOptions {
  bool keepOperationHistory = true;
  // Kept operations also get their interval, run and queue times and last
  // rc change read from the texts (OperationTimesStruct), and a text that
  // does not read fails the document. Off, the texts are kept as printed.
  bool readOperationTimes = false;
};

// Decodes `data` into `out`, which should be fresh; nothing is logged. On
// failure `out` may hold a partial document that must not be used.
utils::Error decodeCrmMon(std::string_view data, CrmMonStruct& out, DecodeOptions options = {});

// Turns the tool's output into one document, logging as a scrape does.
// Empty input fails with "empty XML data received"; a decoding failure with
// "XML parsing failed: <cause>". On failure the document is empty.
utils::Result<CrmMonStruct> parseCrmMonXML(std::string_view data, DecodeOptions options = {});

}  // namespace corvane::collectors::crm_mon
