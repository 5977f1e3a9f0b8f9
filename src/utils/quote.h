// Double-quoted text with escapes, for naming user input inside error texts.
#pragma once

#include <string>
#include <string_view>

namespace corvane::utils {

std::string quote(std::string_view text);

}  // namespace corvane::utils
