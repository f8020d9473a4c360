// The small sorts both sorts finish with: insertion sort, and the general
// small sort that presorts both halves into scratch with sorting networks
// and merges them back from both ends at once.
#pragma once

#include <initializer_list>

#include "zel/base/slice/sort/shared/shared.hpp"

namespace zel::slice::sort::shared::smallsort {

// Sub-slices of at most this many elements go to the small sort.
inline constexpr usize SMALL_SORT_THRESHOLD = 32;
// Scratch slots the general small sort needs: the elements plus the two
// eight-element presorts' temporaries.
inline constexpr usize SMALL_SORT_GENERAL_SCRATCH_LEN = SMALL_SORT_THRESHOLD + 16;
// Stack bytes the small sort may use for its scratch.
inline constexpr usize SMALL_SORT_STACK_BYTES = 4096;

// The general small sort copies elements as bytes, and its scratch must fit
// the stack; otherwise the small sort is insertion sort.
template <typename T>
inline constexpr bool USES_GENERAL = BITWISE<T> && SMALL_SORT_GENERAL_SCRATCH_LEN * sizeof(T) <= SMALL_SORT_STACK_BYTES;

// Panics with "user-provided comparison function does not correctly
// implement a total order".
[[noreturn]] ZEL_API ZEL_COLD void panic_on_ord_violation()
    ZEL_LINK("_ZN3zel5slice4sort6shared9smallsort22panic_on_ord_violationE");

// Inserts v[tail] into the sorted v[begin..tail]. The element is held aside
// while the larger ones shift right; the hole's guard puts it back, also
// when a comparison unwinds.
template <typename T, typename F> inline void insert_tail(T* begin, T* tail, F& is_less) {
    T* sift = tail - 1;
    if (!is_less(*tail, *sift)) return;
    Held<T> held;
    T* tmp = held.get();
    relocate(tmp, tail);
    struct Hole {
        T* tmp;
        T* dst;
        ~Hole() { relocate(dst, tmp); }
    } hole{tmp, tail};
    for (;;) {
        relocate(hole.dst, sift);
        hole.dst = sift;
        if (sift == begin) break;
        --sift;
        if (!is_less(*tmp, *sift)) break;
    }
}

// Sorts v[0..len) by insertion, taking v[0..offset) as sorted (1 <= offset).
template <typename T, typename F> inline void insertion_sort_shift_left(T* v, usize len, usize offset, F& is_less) {
    for (usize i = offset; i < len; ++i) insert_tail(v, v + i, is_less);
}

// The four-element stable network: v[0..4) into dst[0..4) (byte copies).
template <typename T, typename F> inline void sort4_stable(const T* v, T* dst, F& is_less) {
    bool c1 = is_less(v[1], v[0]);
    bool c2 = is_less(v[3], v[2]);
    const T* a = v + c1;
    const T* b = v + !c1;
    const T* c = v + 2 + c2;
    const T* d = v + 2 + !c2;
    bool c3 = is_less(*c, *a);
    bool c4 = is_less(*d, *b);
    const T* min = c3 ? c : a;
    const T* max = c4 ? b : d;
    const T* unknown_left = c3 ? a : (c4 ? c : b);
    const T* unknown_right = c4 ? d : (c3 ? b : c);
    bool c5 = is_less(*unknown_right, *unknown_left);
    const T* lo = c5 ? unknown_right : unknown_left;
    const T* hi = c5 ? unknown_left : unknown_right;
    __builtin_memcpy(static_cast<void*>(dst + 0), min, sizeof(T));
    __builtin_memcpy(static_cast<void*>(dst + 1), lo, sizeof(T));
    __builtin_memcpy(static_cast<void*>(dst + 2), hi, sizeof(T));
    __builtin_memcpy(static_cast<void*>(dst + 3), max, sizeof(T));
}

// Merges the sorted halves src[0..len/2) and src[len/2..len) into dst from
// both ends at once (byte copies). The fronts meet exactly for a consistent
// comparison; otherwise some element was taken twice and another never, and
// this panics. The caller keeps src whole so that its guard can restore it.
template <typename T, typename F> inline void bidirectional_merge(const T* src, usize len, T* dst, F& is_less) {
    usize half = len / 2;
    const T* left = src;
    const T* right = src + half;
    const T* left_rev = src + half - 1;
    const T* right_rev = src + len - 1;
    T* dst_rev = dst + len - 1;
    for (usize i = 0; i < half; ++i) {
        bool take_left = !is_less(*right, *left);
        __builtin_memcpy(static_cast<void*>(dst), take_left ? left : right, sizeof(T));
        left += take_left;
        right += !take_left;
        ++dst;

        bool take_left_rev = is_less(*right_rev, *left_rev);
        __builtin_memcpy(static_cast<void*>(dst_rev), take_left_rev ? left_rev : right_rev, sizeof(T));
        left_rev -= take_left_rev;
        right_rev -= !take_left_rev;
        --dst_rev;
    }
    const T* left_end = left_rev + 1;
    const T* right_end = right_rev + 1;
    if (len % 2 != 0) {
        bool left_nonempty = left < left_end;
        __builtin_memcpy(static_cast<void*>(dst), left_nonempty ? left : right, sizeof(T));
        left += left_nonempty;
        right += !left_nonempty;
    }
    if (ZEL_UNLIKELY(!(left == left_end && right == right_end))) panic_on_ord_violation();
}

// Eight elements: two networks into tmp[0..8), merged into dst[0..8).
template <typename T, typename F> inline void sort8_stable(const T* v, T* dst, T* tmp, F& is_less) {
    sort4_stable(v, tmp, is_less);
    sort4_stable(v + 4, tmp + 4, is_less);
    bidirectional_merge(tmp, 8, dst, is_less);
}

// Sorts v[0..len), 2 <= len <= SMALL_SORT_THRESHOLD, stably, with scratch of
// at least len + 16 slots; byte-copyable elements only. Until the merge the
// slice keeps every element (the scratch holds copies); from then on the
// scratch is whole and its guard copies it back if the merge panics.
template <typename T, typename F> void small_sort_general(T* v, usize len, T* scratch, F& is_less) {
    static_assert(BITWISE<T>);
    if (len < 2) return;
    usize half = len / 2;
    usize presorted;
    if (sizeof(T) <= 16 && len >= 16) {
        sort8_stable(v, scratch, scratch + len, is_less);
        sort8_stable(v + half, scratch + half, scratch + len + 8, is_less);
        presorted = 8;
    } else if (len >= 8) {
        sort4_stable(v, scratch, is_less);
        sort4_stable(v + half, scratch + half, is_less);
        presorted = 4;
    } else {
        __builtin_memcpy(static_cast<void*>(scratch), v, sizeof(T));
        __builtin_memcpy(static_cast<void*>(scratch + half), v + half, sizeof(T));
        presorted = 1;
    }
    for (usize offset : {usize{0}, half}) {
        T* src = v + offset;
        T* dst = scratch + offset;
        usize want = offset == 0 ? half : len - half;
        for (usize i = presorted; i < want; ++i) {
            __builtin_memcpy(static_cast<void*>(dst + i), src + i, sizeof(T));
            insert_tail(dst, dst + i, is_less);
        }
    }
    MoveOnExit<T> back{scratch, v, len};
    bidirectional_merge(scratch, len, v, is_less);
    back.len = 0;
}

}  // namespace zel::slice::sort::shared::smallsort
