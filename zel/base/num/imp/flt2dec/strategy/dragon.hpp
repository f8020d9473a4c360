// Digit generation with big integers (Dragon4): always exact, and the last
// word whenever the fast algorithm declines.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/num/imp/bignum.hpp"
#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/digits.hpp"

namespace zel::num::imp::flt2dec::strategy::dragon {

// x * 10^n, for n up to 511.
bignum::Big64x20& mul_pow10(bignum::Big64x20& x, usize n);

// The shortest digits inside the value's rounding interval, nearest to the
// value, the upper one of two equally near. buf holds at least
// MAX_SIG_DIGITS bytes.
Digits format_shortest(const decoder::Decoded& d, BytesMut buf);

// The value rounded half to even to buf.len digits, or at the decimal
// position limit (the digit of 10^limit is the last one kept), whichever
// comes first. Fewer digits than asked (possibly none) when the limit
// stops it; trailing digits of an exactly reached value are zeros.
Digits format_exact(const decoder::Decoded& d, BytesMut buf, i16 limit);

}  // namespace zel::num::imp::flt2dec::strategy::dragon
