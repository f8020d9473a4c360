// The unstable sort's fallback when too many pivots were bad: heapsort, in
// place, by exchanges only.
#pragma once

#include "zel/base/slice/sort/shared/shared.hpp"

namespace zel::slice::sort::unstable::heapsort {

// Told of every heapsort run; a test specialises it to see the fallback.
template <typename T> struct Observer {
    static void ran(usize) {}
};

// Restores the heap below node within v[0..len).
template <typename T, typename F> inline void sift_down(T* v, usize len, usize node, F& is_less) {
    for (;;) {
        usize child = 2 * node + 1;
        if (child >= len) return;
        if (child + 1 < len) child += is_less(v[child], v[child + 1]);
        if (!is_less(v[node], v[child])) return;
        shared::swap(v + node, v + child);
        node = child;
    }
}

template <typename T, typename F> void heapsort(T* v, usize len, F& is_less) {
    Observer<T>::ran(len);
    for (usize i = len + len / 2; i-- > 0;) {
        usize node;
        usize heap_len;
        if (i < len) {
            shared::swap(v, v + i);
            node = 0;
            heap_len = i;
        } else {
            node = i - len;
            heap_len = len;
        }
        sift_down(v, heap_len, node, is_less);
    }
}

}  // namespace zel::slice::sort::unstable::heapsort
