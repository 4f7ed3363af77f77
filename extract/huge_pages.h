// Asking the system to back a large block of memory with huge pages.
//
// A window in 4 KiB pages costs a page fault per page on its first fill and a TLB miss per
// page on every pass over it; in 2 MiB pages a 10 MB window takes five faults, and on a
// virtual machine, where each fault is dear, reading and testing a gigabyte takes about a
// third less time. Where the system has no such advice, asking does nothing.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>

namespace extract {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `block` starts on a kHugePage boundary and holds `size` bytes.
void adviseHugePages(void* block, std::size_t size);

}  // namespace extract
