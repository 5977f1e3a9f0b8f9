// Decoding of the XML status document that `crm_mon -Xr` prints into the
// records of crm_mon_struct.h. Elements and attributes map onto records by
// name; anything the records don't name is skipped, and the first malformed
// value fails the whole document.
#pragma once

#include <string_view>

#include "metrics/crm_mon_struct.h"
#include "utils/error.h"

namespace corvane::metrics {

// Decodes `data` into `out`, which should be fresh; nothing is logged. On
// failure `out` may hold a partial document that must not be used.
utils::Error decodeCrmMon(std::string_view data, CrmMonStruct& out);

// Turns the tool's output into one document, logging as a scrape does.
// Empty input fails with "empty XML data received"; a decoding failure with
// "XML parsing failed: <cause>". On failure the document is empty.
utils::Result<CrmMonStruct> parseCrmMonXML(std::string_view data);

}  // namespace corvane::metrics
