// The token of the zero-capacity channel: one machine word (a packet
// address) that the generic channel code hands around.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::sync::mpmc::zero {

struct ZeroToken {
    void* packet;
};
static_assert(sizeof(ZeroToken) == 8);

// The word as an unsigned number: lower-case hex for {:x?}, upper-case for
// {:X?}, decimal otherwise.
ZEL_API fmt::Result debug_zero_token(const ZeroToken* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync4mpmc4zero78_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..mpmc..zero..ZeroToken$GT$3fmtE");

}  // namespace zel::sync::mpmc::zero

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<sync::mpmc::zero::ZeroToken> {
    static constexpr auto fn = &sync::mpmc::zero::debug_zero_token;
};
}  // namespace zel::fmt
