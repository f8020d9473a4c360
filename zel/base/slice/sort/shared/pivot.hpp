// Pivot choice of both quicksorts: the median of three candidates spread
// over the slice, each itself a recursive pseudo-median on long slices.
#pragma once

#include "zel/base/slice/sort/shared/shared.hpp"

namespace zel::slice::sort::shared::pivot {

// From this length on the candidates are medians of their own eighths.
inline constexpr usize PSEUDO_MEDIAN_REC_THRESHOLD = 64;

// The median of three; without branches on the answers where possible.
template <typename T, typename F> inline const T* median3(const T* a, const T* b, const T* c, F& is_less) {
    bool x = is_less(*a, *b);
    bool y = is_less(*a, *c);
    if (x == y) {
        bool z = is_less(*b, *c);
        return z ^ x ? c : b;
    }
    return a;
}

// The pseudo-median of a, b and c, each standing for n elements.
template <typename T, typename F> const T* median3_rec(const T* a, const T* b, const T* c, usize n, F& is_less) {
    if (n >= 8) {
        usize n8 = n / 8;
        a = median3_rec(a, a + n8 * 4, a + n8 * 7, n8, is_less);
        b = median3_rec(b, b + n8 * 4, b + n8 * 7, n8, is_less);
        c = median3_rec(c, c + n8 * 4, c + n8 * 7, n8, is_less);
    }
    return median3(a, b, c, is_less);
}

// The index of the pivot for v[0..len), len >= 8.
template <typename T, typename F> inline usize choose_pivot(const T* v, usize len, F& is_less) {
    usize e = len / 8;
    const T* a = v;
    const T* b = v + e * 4;
    const T* c = v + e * 7;
    const T* m = len < PSEUDO_MEDIAN_REC_THRESHOLD ? median3(a, b, c, is_less) : median3_rec(a, b, c, e, is_less);
    return static_cast<usize>(m - v);
}

}  // namespace zel::slice::sort::shared::pivot
