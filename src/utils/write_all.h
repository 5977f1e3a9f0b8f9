// WriteAll: one whole buffer to a descriptor, through short writes and
// interrupted calls.
#pragma once

#include <string_view>

namespace corvane::utils {

// 0 once every byte is written, else the error number of the write that failed.
int WriteAll(int fd, std::string_view data);

}  // namespace corvane::utils
