// Allocator settings for a long-running scraper. Every scrape of a large
// cluster allocates and frees megabytes. The C library's defaults give
// blocks over a moving threshold straight back to the kernel and keep an
// arena per thread; on the machines this runs on a fresh page costs far more
// than reusing one, and every arena keeps a scrape's worth of freed memory.
// So the process keeps freed memory for reuse, in a single arena.
#pragma once

namespace corvane::utils {

// Applies the settings once, early in main. A setting that the operator gave
// through the C library's own environment variables is left alone.
void TuneAllocator();

// Gives the free memory the allocator keeps back to the system. For the rare
// moment a run held far more than any scrape does (output past the limit).
void ReleaseFreeMemory();

}  // namespace corvane::utils
