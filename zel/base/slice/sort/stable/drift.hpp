// The stable sort's run creation and merging: natural runs, or stretches
// left unsorted until a merge needs them sorted, merged by the powersort
// node power of their boundary.
#pragma once

#include "zel/base/slice/sort/stable/merge.hpp"
#include "zel/base/slice/sort/stable/quicksort.hpp"

namespace zel::slice::sort::stable::drift {

// A run in one word: length * 2 + 1 when sorted, length * 2 when not yet.
struct DriftsortRun {
    usize word;
    static constexpr DriftsortRun new_sorted(usize len) { return {len * 2 + 1}; }
    static constexpr DriftsortRun new_unsorted(usize len) { return {len * 2}; }
    constexpr usize len() const { return word >> 1; }
    constexpr bool sorted() const { return (word & 1) != 0; }
};

// ((1 << s) + (n >> s)) / 2 with s = ceil(floor(log2(n | 1)) / 2).
constexpr usize sqrt_approx(usize n) {
    u32 s = (shared::ilog2(n | 1) + 1) / 2;
    return ((usize{1} << s) + (n >> s)) / 2;
}

// ceil(2^62 / n): scales run midpoints onto the unit interval's bits.
constexpr u64 merge_tree_scale_factor(usize n) { return ((u64{1} << 62) + n - 1) / n; }

// The node power of the boundary at mid between the runs [left, mid) and
// [mid, right): the leading zeros of the XOR of their scaled doubled midpoints.
constexpr u8 merge_tree_depth(usize left, usize mid, usize right, u64 scale) {
    u64 x = u64{left} + mid;
    u64 y = u64{mid} + right;
    u64 d = (scale * x) ^ (scale * y);
    return static_cast<u8>(d == 0 ? 64 : __builtin_clzll(d));
}

template <typename T, typename F>
inline void stable_quicksort(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
    u32 limit = 2 * shared::ilog2(len | 1);
    quicksort::quicksort(v, len, scratch, scratch_len, limit, static_cast<const T*>(nullptr), is_less);
}

// The run starting at v: a natural one of at least min_good elements, or
// the next stretch, sorted at once when eager.
template <typename T, typename F>
DriftsortRun create_run(T* v, usize len, T* scratch, usize scratch_len, usize min_good, bool eager, F& is_less) {
    if (len >= min_good) {
        bool descending;
        usize run = shared::find_existing_run(v, len, &descending, is_less);
        if (run >= min_good) {
            if (descending) shared::reverse(v, run);
            return DriftsortRun::new_sorted(run);
        }
    }
    if (eager) {
        usize n = len < shared::smallsort::SMALL_SORT_THRESHOLD ? len : shared::smallsort::SMALL_SORT_THRESHOLD;
        quicksort::quicksort(v, n, scratch, scratch_len, 0, static_cast<const T*>(nullptr), is_less);
        return DriftsortRun::new_sorted(n);
    }
    return DriftsortRun::new_unsorted(len < min_good ? len : min_good);
}

// Merges two neighbouring runs: two unsorted runs that fit the scratch
// together stay one unsorted run; otherwise both are sorted and merged.
template <typename T, typename F>
DriftsortRun logical_merge(T* v, usize len, T* scratch, usize scratch_len, DriftsortRun left, DriftsortRun right,
                           F& is_less) {
    bool fits = len <= scratch_len;
    if (!fits || left.sorted() || right.sorted()) {
        if (!left.sorted()) stable_quicksort(v, left.len(), scratch, scratch_len, is_less);
        if (!right.sorted()) stable_quicksort(v + left.len(), right.len(), scratch, scratch_len, is_less);
        merge::merge(v, len, left.len(), scratch, scratch_len, is_less);
        return DriftsortRun::new_sorted(len);
    }
    return DriftsortRun::new_unsorted(len);
}

template <typename T, typename F> void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager, F& is_less) {
    if (len < 2) return;
    u64 scale = merge_tree_scale_factor(len);
    constexpr usize MIN_SQRT_RUN_LEN = 64;
    usize min_good = len <= MIN_SQRT_RUN_LEN * MIN_SQRT_RUN_LEN
                         ? (len - len / 2 < MIN_SQRT_RUN_LEN ? len - len / 2 : MIN_SQRT_RUN_LEN)
                         : sqrt_approx(len);
    // Depths strictly increase up the stack and are at most 64, so 66
    // entries always do.
    DriftsortRun runs[66];
    u8 depths[66];
    usize stack_len = 0;
    DriftsortRun prev = DriftsortRun::new_sorted(0);
    usize scan = 0;
    for (;;) {
        DriftsortRun next = DriftsortRun::new_sorted(0);
        u8 depth = 0;
        if (scan < len) {
            next = create_run(v + scan, len - scan, scratch, scratch_len, min_good, eager, is_less);
            depth = merge_tree_depth(scan - prev.len(), scan, scan + next.len(), scale);
        }
        while (stack_len > 1 && depths[stack_len - 1] >= depth) {
            DriftsortRun left = runs[stack_len - 1];
            usize merged = left.len() + prev.len();
            prev = logical_merge(v + (scan - merged), merged, scratch, scratch_len, left, prev, is_less);
            --stack_len;
        }
        runs[stack_len] = prev;
        depths[stack_len] = depth;
        ++stack_len;
        if (scan >= len) break;
        scan += next.len();
        prev = next;
    }
    if (!prev.sorted()) stable_quicksort(v, len, scratch, scratch_len, is_less);
}

}  // namespace zel::slice::sort::stable::drift
