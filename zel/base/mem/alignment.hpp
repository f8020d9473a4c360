// An alignment: a power of two in a machine word.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::mem::alignment {

struct Alignment {
    usize value;  // a power of two
};

// "8 (1 << 3)": the alignment in decimal and its number of trailing zero bits.
ZEL_API fmt::Result debug_alignment(const Alignment* a, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3mem9alignment76_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..mem..alignment..Alignment$GT$3fmtE");

}  // namespace zel::mem::alignment

namespace zel::fmt {
template <> struct Debug<mem::alignment::Alignment> {
    static constexpr auto fn = &mem::alignment::debug_alignment;
};
}  // namespace zel::fmt
