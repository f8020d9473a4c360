// Laying out generated digits as formatted parts: the decimal form with the
// point placed by the decimal exponent, and the exponential form. The parts
// borrow the digits; runs of zeros stay Zero parts, never materialised.
#pragma once

#include "zel/base/fmt/parts.hpp"

namespace zel::num::imp::flt2dec {

// The digits d1d2...dn and exponent k stand for 0.d1d2...dn x 10^k; the
// digits are non-empty and d1 is not '0'. `parts` holds at least 4 entries;
// the result is the used prefix of it.
Slice<const ::zel::num::imp::fmt::Part> digits_to_dec_str(Bytes buf, i16 exp, usize frac_digits,
                                                          Slice<::zel::num::imp::fmt::Part> parts);

// d1.d2...dn e(k-1), with at least `min_ndigits` significant digits (zeros
// appended); `parts` holds at least 6 entries.
Slice<const ::zel::num::imp::fmt::Part> digits_to_exp_str(Bytes buf, i16 exp, usize min_ndigits, bool upper,
                                                          Slice<::zel::num::imp::fmt::Part> parts);

}  // namespace zel::num::imp::flt2dec
