// Double-quoted text with escapes, for naming user input inside error texts.
#pragma once

#include <string>
#include <string_view>

namespace corvane::config {

std::string quote(std::string_view text);

}  // namespace corvane::config
