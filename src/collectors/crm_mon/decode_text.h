// Text-level helpers of the status document decoder: the prolog before the
// root element, and the conversion of attribute texts into typed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace corvane::collectors::crm_mon::parsetext {

// Where the root element starts: its byte offset, the number of line ends
// before it and its column on its line (both zero-based).
struct Prolog {
  std::size_t rootOffset = 0;
  int lines = 0;
  int column = 0;
};

// Skips everything before the first element: text, comments, processing
// instructions, CDATA sections and document type declarations. An XML
// declaration must name version 1.0 and the UTF-8 encoding when it names
// them. A document type declaration is skipped whole, so entities declared
// there stay undefined for the decoder.
utils::Result<Prolog> scanProlog(std::string_view data);

// Trims leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// Each conversion gives the zero value for an empty text; otherwise trims
// white space and accepts only the whole remaining text. They return false
// for a malformed text.
bool parseBool(std::string_view text, bool& out);
// A boolean the tool copies from the CIB as stored, in the words Pacemaker
// itself accepts there (pcmk__parse_bool): true, on, yes, y, 1 and false,
// off, no, n, 0, in any case.
bool parsePacemakerBool(std::string_view text, bool& out);
// Decimal floats with optional sign, fraction and exponent, and the words
// inf, infinity (optionally signed) and nan in any case. Beyond the double
// range is malformed; below it rounds to zero.
bool parseFloat(std::string_view text, double& out);
// Signed decimal 64-bit integers.
bool parseInt(std::string_view text, std::int64_t& out);

}  // namespace corvane::collectors::crm_mon::parsetext
