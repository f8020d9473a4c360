// The stable sort: equal elements keep their order. Generic: programs
// compile it for their element types and comparisons. Its scratch is on the
// stack for small inputs, else one allocation through the allocator shim.
#pragma once

#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/base/slice/sort/stable/drift.hpp"

namespace zel::slice::sort::stable {

// Beyond half the input, the scratch grows to the whole input only up to
// this many bytes.
inline constexpr usize MAX_FULL_ALLOC_BYTES = 8'000'000;
inline constexpr usize STACK_SCRATCH_BYTES = 4096;

// Scratch slots for sorting len elements: half the input, or all of it
// within the byte cap; never fewer than the general small sort works in.
template <typename T> constexpr usize scratch_len_for(usize len) {
    usize max_full = MAX_FULL_ALLOC_BYTES / sizeof(T);
    usize full = len < max_full ? len : max_full;
    usize half = len - len / 2;
    usize n = half > full ? half : full;
    if constexpr (shared::smallsort::USES_GENERAL<T>) {
        if (n < shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN)
            n = shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
    }
    return n;
}

template <typename T, typename F> void driftsort_main(T* v, usize len, F& is_less) {
    usize alloc_len = scratch_len_for<T>(len);
    bool eager = len <= 2 * shared::smallsort::SMALL_SORT_THRESHOLD;
    constexpr usize stack_len = STACK_SCRATCH_BYTES / sizeof(T);
    if constexpr (stack_len > 0) {
        if (alloc_len <= stack_len) {
            alignas(T) unsigned char stack[stack_len * sizeof(T)];
            drift::sort(v, len, reinterpret_cast<T*>(stack), stack_len, eager, is_less);
            return;
        }
    }
    // Freed on the way out, also when a comparison unwinds.
    struct Heap {
        raw_vec::RawVecInner<> buf;
        ~Heap() { buf.deallocate(sizeof(T), alignof(T)); }
    } heap{raw_vec::RawVecInner<>::with_capacity(alloc_len, sizeof(T), alignof(T))};
    drift::sort(v, len, static_cast<T*>(heap.buf.ptr), alloc_len, eager, is_less);
}

// The entry point: short slices by insertion sort alone.
template <typename T, typename F> inline void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if (len <= 20) {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
        return;
    }
    driftsort_main(v, len, is_less);
}

}  // namespace zel::slice::sort::stable
