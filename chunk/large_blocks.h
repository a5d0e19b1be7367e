// Blocks of memory for the model's largest arrays. A block of several megabytes is asked to be
// backed by huge pages where the system offers them on request: touching it then costs a few
// page faults instead of one for every 4 KiB, which is a large part of loading a big chunk.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veskor::chunk {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// malloc's block, or for a large one a block aligned to a huge page, the whole huge pages it
// holds asked to be huge (the rest stays in small pages, so that no memory is touched beyond
// what the block holds); std::free releases either.
// `filled` says the caller will use all of it: a block that may stay partly empty keeps small
// pages, since a huge page counts in memory whole once any byte of it is touched.
inline void* AllocateBlock(std::size_t bytes, bool filled = true) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (filled && bytes >= kHugePage) {
    void* block = nullptr;
    if (::posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
    ::madvise(block, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(bytes);
}

}  // namespace veskor::chunk
