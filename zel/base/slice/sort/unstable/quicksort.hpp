// The unstable sort's introsort loop: pseudo-median pivots, a branchless
// cyclic Lomuto partition, an equal partition when the pivot repeats the
// ancestor's, heapsort after too many partitions.
#pragma once

#include "zel/base/slice/sort/shared/pivot.hpp"
#include "zel/base/slice/sort/shared/smallsort.hpp"
#include "zel/base/slice/sort/unstable/heapsort.hpp"

namespace zel::slice::sort::unstable::quicksort {

// The small sort of the unstable sort: the general one with its scratch on
// the stack where the elements allow, insertion sort otherwise.
template <typename T, typename F> inline void small_sort(T* v, usize len, F& is_less) {
    namespace ss = shared::smallsort;
    if constexpr (ss::USES_GENERAL<T>) {
        alignas(T) unsigned char stack[ss::SMALL_SORT_GENERAL_SCRATCH_LEN * sizeof(T)];
        ss::small_sort_general(v, len, reinterpret_cast<T*>(stack), is_less);
    } else {
        if (len >= 2) ss::insertion_sort_shift_left(v, len, 1, is_less);
    }
}

// Moves the elements of r[0..n) that are less than the pivot to the front,
// keeping the others behind; returns their number. Byte-copyable elements:
// r[0] is held aside and the gap it leaves moves along with the scan, each
// step moving the boundary's element into the gap and the scanned one to the
// boundary. The gap's guard puts the held element back if a comparison
// unwinds. Other elements: exchanges only.
template <typename T, typename F> usize partition_lomuto(T* r, usize n, const T& pivot, F& is_less) {
    if (n == 0) return 0;
    if constexpr (shared::BITWISE<T>) {
        shared::Held<T> held;
        T* tmp = held.get();
        __builtin_memcpy(static_cast<void*>(tmp), r, sizeof(T));
        struct Gap {
            T* value;
            T* pos;
            ~Gap() { __builtin_memcpy(static_cast<void*>(pos), value, sizeof(T)); }
        } gap{tmp, r};
        usize num_lt = 0;
        T* right = r + 1;
        T* end = r + n;
        auto step = [&](T* scanned) {
            bool lt = is_less(*scanned, pivot);
            T* left = r + num_lt;
            __builtin_memmove(static_cast<void*>(gap.pos), left, sizeof(T));
            __builtin_memmove(static_cast<void*>(left), scanned, sizeof(T));
            gap.pos = scanned;
            num_lt += lt;
        };
        while (right + 1 < end) {
            step(right);
            step(right + 1);
            right += 2;
        }
        if (right < end) step(right);
        // The held element last: it takes the gap's place at the end.
        bool lt = is_less(*tmp, pivot);
        T* left = r + num_lt;
        __builtin_memmove(static_cast<void*>(gap.pos), left, sizeof(T));
        gap.pos = left;
        num_lt += lt;
        return num_lt;  // the guard writes the held element at the boundary
    } else {
        usize num_lt = 0;
        for (usize i = 0; i < n; ++i) {
            if (is_less(r[i], pivot)) {
                shared::swap(r + i, r + num_lt);
                ++num_lt;
            }
        }
        return num_lt;
    }
}

// Partitions v[0..len) around v[pivot_pos]: the elements less than it
// first, then the pivot, then the rest. Returns the pivot's new index.
template <typename T, typename F> usize partition(T* v, usize len, usize pivot_pos, F& is_less) {
    shared::swap(v, v + pivot_pos);
    usize num_lt;
    if constexpr (shared::BITWISE<T>) {
        // A private copy of the pivot: the scan's stores cannot change it,
        // so it stays in a register.
        shared::Held<T> pivot;
        __builtin_memcpy(pivot.bytes, static_cast<const void*>(v), sizeof(T));
        num_lt = partition_lomuto(v + 1, len - 1, *pivot.get(), is_less);
    } else {
        num_lt = partition_lomuto(v + 1, len - 1, v[0], is_less);
    }
    // The region after the pivot has len - 1 elements; more cannot be less.
    if (ZEL_UNLIKELY(num_lt >= len)) __builtin_trap();
    shared::swap(v, v + num_lt);
    return num_lt;
}

// Sorts v[0..len). ancestor is the pivot of an enclosing partition that is
// not greater than every element here (or null); limit counts the
// partitions left before heapsort takes over.
template <typename T, typename F> void quicksort(T* v, usize len, const T* ancestor, u32 limit, F& is_less) {
    namespace ss = shared::smallsort;
    for (;;) {
        if (len <= ss::SMALL_SORT_THRESHOLD) {
            small_sort(v, len, is_less);
            return;
        }
        if (limit == 0) {
            heapsort::heapsort(v, len, is_less);
            return;
        }
        --limit;
        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
        // A pivot not greater than the ancestor is the smallest value here:
        // take everything equal to it off the front and go on with the rest.
        if (ancestor != nullptr && !is_less(*ancestor, v[pivot_pos])) {
            auto le = [&is_less](const T& a, const T& b) { return !is_less(b, a); };
            usize num_le = partition(v, len, pivot_pos, le);
            v += num_le + 1;
            len -= num_le + 1;
            ancestor = nullptr;
            continue;
        }
        usize mid = partition(v, len, pivot_pos, is_less);
        quicksort(v, mid, ancestor, limit, is_less);
        ancestor = v + mid;
        v += mid + 1;
        len -= mid + 1;
    }
}

}  // namespace zel::slice::sort::unstable::quicksort
