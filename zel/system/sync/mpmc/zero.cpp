#include "zel/system/sync/mpmc/zero.hpp"

#include "zel/base/fmt/num.hpp"

namespace zel::sync::mpmc::zero {

// The word is formatted as the pointer-sized unsigned number it is.
fmt::Result debug_zero_token(const ZeroToken* v, fmt::Formatter* f) {
    usize n = reinterpret_cast<usize>(v->packet);
    return fmt::num::debug_usize(&n, f);
}

}  // namespace zel::sync::mpmc::zero
