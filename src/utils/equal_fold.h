// Comparison of ASCII texts without regard to case, as HTTP compares header
// names, authentication schemes and the web configuration's header values.
#pragma once

#include <string_view>

namespace corvane::utils {

bool EqualFold(std::string_view a, std::string_view b);

}  // namespace corvane::utils
