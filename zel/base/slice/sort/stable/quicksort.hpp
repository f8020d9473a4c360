// The stable sort's quicksort for stretches without natural runs: stable
// partitions through the scratch, an equal partition when the pivot repeats
// the ancestor's or is the smallest value, the run-merging sort after too
// many partitions.
#pragma once

#include "zel/base/slice/sort/shared/pivot.hpp"
#include "zel/base/slice/sort/shared/smallsort.hpp"

namespace zel::slice::sort::stable {

namespace drift {
template <typename T, typename F> void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager, F& is_less);
}  // namespace drift

namespace quicksort {

// The small sort of the stable sort: the general one in the caller's
// scratch where the elements allow, insertion sort otherwise.
template <typename T, typename F> inline void small_sort(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
    namespace ss = shared::smallsort;
    if (len < 2) return;
    if constexpr (ss::USES_GENERAL<T>) {
        if (ZEL_LIKELY(scratch_len >= len + 16)) {
            ss::small_sort_general(v, len, scratch, is_less);
            return;
        }
    }
    ss::insertion_sort_shift_left(v, len, 1, is_less);
}

// Partitions v[0..len) stably by is_less(element, pivot), the pivot being
// v[pivot_pos] and going left exactly when pivot_goes_left. Elements going
// left are moved forward into the scratch, the others backward from its
// end; moving them back (the right ones in reverse, so their order
// survives) is the guard's job, so it also happens when a comparison
// unwinds. The pivot is compared where it currently is. Returns the number
// of elements on the left.
template <typename T, typename F>
usize stable_partition(T* v, usize len, T* scratch, usize scratch_len, usize pivot_pos, bool pivot_goes_left,
                       F& is_less) {
    // The run logic only sorts stretches that fit the scratch.
    if (ZEL_UNLIKELY(scratch_len < len || pivot_pos >= len)) __builtin_trap();
    struct State {
        T* v;
        T* scratch;
        usize len;
        usize num_left = 0;
        usize scanned = 0;
        ~State() {
            shared::relocate_n(v, scratch, num_left);
            usize right = scanned - num_left;
            for (usize i = 0; i < right; ++i) shared::relocate(v + num_left + i, scratch + len - 1 - i);
        }
    } st{v, scratch, len};
    T* scratch_rev = scratch + len;
    auto one = [&](bool left) {
        --scratch_rev;
        T* dst = (left ? scratch : scratch_rev) + st.num_left;
        shared::relocate(dst, v + st.scanned);
        st.num_left += left;
        ++st.scanned;
        return dst;
    };
    // Up to the pivot, the pivot itself, then the rest.
    const T* pivot = v + pivot_pos;
    auto scan_to = [&](usize end) {
        while (st.scanned + 4 <= end) {
            one(is_less(v[st.scanned], *pivot));
            one(is_less(v[st.scanned], *pivot));
            one(is_less(v[st.scanned], *pivot));
            one(is_less(v[st.scanned], *pivot));
        }
        while (st.scanned < end) one(is_less(v[st.scanned], *pivot));
    };
    scan_to(pivot_pos);
    pivot = one(pivot_goes_left);
    scan_to(len);
    return st.num_left;
}

// Sorts v[0..len) stably with scratch of at least len slots. ancestor is a
// copy of an enclosing pivot not greater than any element here (or null);
// only byte-copyable elements keep one.
template <typename T, typename F>
void quicksort(T* v, usize len, T* scratch, usize scratch_len, u32 limit, const T* ancestor, F& is_less) {
    namespace ss = shared::smallsort;
    for (;;) {
        if (len <= ss::SMALL_SORT_THRESHOLD) {
            small_sort(v, len, scratch, scratch_len, is_less);
            return;
        }
        if (limit == 0) {
            drift::sort(v, len, scratch, scratch_len, true, is_less);
            return;
        }
        --limit;
        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
        shared::Held<T> pivot_copy;
        const T* pivot_ref = nullptr;
        if constexpr (shared::BITWISE<T>) {
            __builtin_memcpy(pivot_copy.bytes, static_cast<const void*>(v + pivot_pos), sizeof(T));
            pivot_ref = pivot_copy.get();
        }
        bool equal = ancestor != nullptr && !is_less(*ancestor, v[pivot_pos]);
        usize left_len = 0;
        if (!equal) {
            left_len = stable_partition(v, len, scratch, scratch_len, pivot_pos, false, is_less);
            // Nothing less than the pivot: it is the smallest value, and
            // the slice is as it was.
            equal = left_len == 0;
        }
        if (equal) {
            auto le = [&is_less](const T& a, const T& b) { return !is_less(b, a); };
            usize mid_eq = stable_partition(v, len, scratch, scratch_len, pivot_pos, true, le);
            v += mid_eq;
            len -= mid_eq;
            ancestor = nullptr;
            continue;
        }
        quicksort(v + left_len, len - left_len, scratch, scratch_len, limit, pivot_ref, is_less);
        len = left_len;
    }
}

}  // namespace quicksort
}  // namespace zel::slice::sort::stable

#include "zel/base/slice/sort/stable/drift.hpp"
