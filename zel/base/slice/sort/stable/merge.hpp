// The physical merge of the stable sort: the shorter run goes into the
// scratch and is merged back from the side where it was.
#pragma once

#include "zel/base/slice/sort/shared/shared.hpp"

namespace zel::slice::sort::stable::merge {

// Merges the sorted runs v[0..mid) and v[mid..len) stably, with scratch of
// at least min(mid, len - mid) slots. The slots the shorter run left in the
// slice form one gap that moves along with the merge; what is still in the
// scratch fills the gap when the merge ends, also when a comparison unwinds.
template <typename T, typename F> void merge(T* v, usize len, usize mid, T* scratch, usize scratch_len, F& is_less) {
    if (mid == 0 || mid >= len) return;
    usize left_len = mid;
    usize right_len = len - mid;
    bool left_shorter = left_len <= right_len;
    usize save_len = left_shorter ? left_len : right_len;
    if (scratch_len < save_len) return;
    T* save_base = left_shorter ? v : v + mid;
    shared::relocate_n(scratch, save_base, save_len);
    // Whatever of [start, end) is left goes to dst.
    struct State {
        T* start;
        T* end;
        T* dst;
        ~State() { shared::relocate_n(dst, start, static_cast<usize>(end - start)); }
    } st{scratch, scratch + save_len, save_base};
    if (left_shorter) {
        // The left run is in the scratch: take the smaller head, the
        // scratch's when equal.
        T* right = v + mid;
        T* right_end = v + len;
        while (st.start != st.end && right != right_end) {
            bool take_left = !is_less(*right, *st.start);
            T* src = take_left ? st.start : right;
            shared::relocate(st.dst, src);
            st.start += take_left;
            right += !take_left;
            ++st.dst;
        }
    } else {
        // The right run is in the scratch: from the back, take the larger
        // tail, the scratch's when equal.
        T* out = v + len;
        for (;;) {
            T* left = st.dst - 1;
            T* right = st.end - 1;
            --out;
            bool take_left = is_less(*right, *left);
            shared::relocate(out, take_left ? left : right);
            st.dst = left + !take_left;
            st.end = right + take_left;
            if (st.dst == v || st.end == st.start) break;
        }
    }
}

}  // namespace zel::slice::sort::stable::merge
