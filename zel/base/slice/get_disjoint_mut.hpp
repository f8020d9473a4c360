// Why several mutable views into one slice could not be handed out.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::slice {

enum class GetDisjointMutError : u8 { IndexOutOfBounds = 0, OverlappingIndices = 1 };

// "an index is out of bounds" or "there were overlapping indices", padded.
ZEL_API fmt::Result display_get_disjoint_mut_error(const GetDisjointMutError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5slice79_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..slice..GetDisjointMutError$GT$3fmtE");

}  // namespace zel::slice

namespace zel::fmt {
template <> struct Display<slice::GetDisjointMutError> {
    static constexpr auto fn = &slice::display_get_disjoint_mut_error;
};
}  // namespace zel::fmt
