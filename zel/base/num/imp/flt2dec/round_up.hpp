// Adding one unit at the last digit of a decimal digit string.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::num::imp::flt2dec {

// Adds one at the last digit with the carry over nines. Gives the digit to
// append when the string grows: "1" for an empty one, and "0" when every
// digit was "9" (which then read "1" followed by zeros, so the caller may
// lengthen the number by one digit and raise its exponent). None otherwise.
constexpr Option<u8> round_up(BytesMut d) {
    usize i = d.len;
    while (i > 0 && d[i - 1] == '9') --i;
    if (i > 0) {
        // d[i - 1] is below "9": bump it, and the nines after it turn to zeros.
        d[i - 1] += 1;
        for (usize j = i; j < d.len; ++j) d[j] = '0';
        return None;
    }
    if (d.len == 0) return u8{'1'};
    d[0] = '1';
    for (usize j = 1; j < d.len; ++j) d[j] = '0';
    return u8{'0'};
}

}  // namespace zel::num::imp::flt2dec
