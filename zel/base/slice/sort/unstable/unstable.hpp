// The unstable sort: equal elements may be reordered, nothing is allocated.
// Generic: programs compile it for their element types and comparisons.
#pragma once

#include "zel/base/slice/sort/unstable/quicksort.hpp"

namespace zel::slice::sort::unstable {

// Run detection first: a slice that is one run is done in a linear pass;
// everything else goes to the quicksort with 2 * floor(log2(len)) partitions
// before heapsort.
template <typename T, typename F> void ipnsort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    bool descending;
    usize run = shared::find_existing_run(v, len, &descending, is_less);
    if (run == len) {
        if (descending) shared::reverse(v, len);
        return;
    }
    u32 limit = 2 * shared::ilog2(len);
    quicksort::quicksort(v, len, static_cast<const T*>(nullptr), limit, is_less);
}

// The entry point: short slices by insertion sort alone.
template <typename T, typename F> inline void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if (len <= 20) {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
        return;
    }
    ipnsort(v, len, is_less);
}

}  // namespace zel::slice::sort::unstable
