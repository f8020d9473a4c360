// A position in a ring buffer's storage, already wrapped around its
// capacity (as opposed to a logical index from the head).
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::collections::vec_deque::index {

struct WrappedIndex {
    usize value;
};

// The index in decimal, under the formatter's options.
ZEL_API fmt::Result display_wrapped_index(const WrappedIndex* i, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel11collections9vec_deque5index96_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..collections..vec_deque.."
    "index..WrappedIndex$GT$3fmtE");

}  // namespace zel::collections::vec_deque::index

namespace zel::fmt {
template <> struct Display<collections::vec_deque::index::WrappedIndex> {
    static constexpr auto fn = &collections::vec_deque::index::display_wrapped_index;
};
}  // namespace zel::fmt
