// The benchmark status documents: unpacked from their xz archives on first
// use into the build tree, then read whole into memory.
#pragma once

#include <string>
#include <vector>

namespace corvane::bench {

// small, medium, large, large-remote.
const std::vector<std::string>& documentNames();

// The document's text; aborts the program when it cannot be had.
const std::string& document(const std::string& name);

}  // namespace corvane::bench
