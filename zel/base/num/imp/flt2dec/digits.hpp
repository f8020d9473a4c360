// What the digit generators give back, and the buffer sizes they need.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::num::imp::flt2dec {

// len ASCII digits written at the front of the caller's buffer (the first
// one above '0' unless len is 0), and the decimal exponent k: the value is
// about 0.d1d2d3... x 10^k.
struct Digits {
    usize len;
    i16 exp;

    constexpr bool operator==(const Digits&) const = default;
};

// The most digits shortest mode gives for any of the float widths.
inline constexpr usize MAX_SIG_DIGITS = 17;

// An upper bound of the meaningful digits of a value of binary exponent exp
// (the decoded exponent): exact mode never needs a longer buffer, whatever
// precision is asked for; the rest are zeros.
constexpr usize estimate_max_buf_len(i16 exp) { return 21 + ((static_cast<isize>(exp < 0 ? -12 : 5) * exp) >> 4); }

}  // namespace zel::num::imp::flt2dec
