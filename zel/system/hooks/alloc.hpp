// Upward hook: the system allocator, for the operating-system half's lists
// that must not go through the global allocator (which may be the
// program's own).
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::alloc {

// The system allocator: the C library's malloc family, with posix_memalign
// for alignments above what malloc guarantees (16) or above the size.
struct System {
    static void* alloc(usize size, usize align);
    static void* alloc_zeroed(usize size, usize align);
    static void dealloc(void* p, usize size, usize align);
    static void* realloc(void* p, usize old_size, usize align, usize new_size);
};

}  // namespace zel::alloc
