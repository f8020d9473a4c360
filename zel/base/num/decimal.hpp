// Decimal digits of an unsigned integer into a caller's buffer, for the few
// fixed messages the runtime writes without going through a formatter.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::num {

// Longest result: 20 digits for 2^64 - 1.
inline constexpr usize U64_DECIMAL_MAX = 20;

// Writes the digits at the end of buf[0..U64_DECIMAL_MAX) and returns them.
inline Str u64_to_decimal(u64 v, u8 (&buf)[U64_DECIMAL_MAX]) {
    usize i = U64_DECIMAL_MAX;
    do {
        buf[--i] = static_cast<u8>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return Str(buf + i, U64_DECIMAL_MAX - i);
}

}  // namespace zel::num
