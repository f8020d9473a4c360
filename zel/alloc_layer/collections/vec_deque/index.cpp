/*
 * Prints a wrapped index by handing its value and the caller's formatter straight to the unsigned
 * 64-bit integer printer.
 */
#include "zel/alloc_layer/collections/vec_deque/index.hpp"

#include "zel/base/fmt/num.hpp"

namespace zel::collections::vec_deque::index {

fmt::Result display_wrapped_index(const WrappedIndex* i, fmt::Formatter* f) {
    return ::zel::fmt::num::display_u64(&i->value, f);
}

}  // namespace zel::collections::vec_deque::index
