#include "huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace extract {

void adviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off or none is free, the block has small ones.
  madvise(block, size, MADV_HUGEPAGE);
#endif
}

}  // namespace extract
