// Float formatting: the Display, Debug, LowerExp and UpperExp traits of the
// binary floats and the four entry points they share (decimal or
// exponential, shortest or exact digits). Each decodes the value, generates
// its digits into a stack buffer, lays them out as formatted parts and
// writes them with the padding rules of numbers. Everything stays on the
// stack: exact mode bounds its digit buffer by what the value can carry and
// writes any further precision as runs of zeros.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/num/f16.hpp"

namespace zel::fmt::float_ {

// The entry points, one instance per type. sign_plus: "+" before
// non-negative numbers (never before NaN).
// Decimal, shortest round-trip digits with at least min_precision fraction
// digits; decimal with exactly `precision` fraction digits, rounded half to
// even on the binary value; exponential with shortest digits; exponential
// with `precision` digits after the first.
// f16
ZEL_API Result float_to_decimal_common_shortest(Formatter* fmt, const f16* num, bool sign_plus, usize min_precision)
    ZEL_LINK("_ZN3zel3fmt5float32float_to_decimal_common_shortest12_$LT$f16$GT$E");
ZEL_API Result float_to_decimal_common_exact(Formatter* fmt, const f16* num, bool sign_plus, usize precision)
    ZEL_LINK("_ZN3zel3fmt5float29float_to_decimal_common_exact12_$LT$f16$GT$E");
ZEL_API Result float_to_exponential_common_shortest(Formatter* fmt, const f16* num, bool sign_plus, bool upper)
    ZEL_LINK("_ZN3zel3fmt5float36float_to_exponential_common_shortest12_$LT$f16$GT$E");
ZEL_API Result float_to_exponential_common_exact(Formatter* fmt, const f16* num, bool sign_plus, usize precision,
                                                 bool upper)
    ZEL_LINK("_ZN3zel3fmt5float33float_to_exponential_common_exact12_$LT$f16$GT$E");
// f32
ZEL_API Result float_to_decimal_common_shortest(Formatter* fmt, const float* num, bool sign_plus, usize min_precision)
    ZEL_LINK("_ZN3zel3fmt5float32float_to_decimal_common_shortest12_$LT$f32$GT$E");
ZEL_API Result float_to_decimal_common_exact(Formatter* fmt, const float* num, bool sign_plus, usize precision)
    ZEL_LINK("_ZN3zel3fmt5float29float_to_decimal_common_exact12_$LT$f32$GT$E");
ZEL_API Result float_to_exponential_common_shortest(Formatter* fmt, const float* num, bool sign_plus, bool upper)
    ZEL_LINK("_ZN3zel3fmt5float36float_to_exponential_common_shortest12_$LT$f32$GT$E");
ZEL_API Result float_to_exponential_common_exact(Formatter* fmt, const float* num, bool sign_plus, usize precision,
                                                 bool upper)
    ZEL_LINK("_ZN3zel3fmt5float33float_to_exponential_common_exact12_$LT$f32$GT$E");
// f64
ZEL_API Result float_to_decimal_common_shortest(Formatter* fmt, const double* num, bool sign_plus, usize min_precision)
    ZEL_LINK("_ZN3zel3fmt5float32float_to_decimal_common_shortest12_$LT$f64$GT$E");
ZEL_API Result float_to_decimal_common_exact(Formatter* fmt, const double* num, bool sign_plus, usize precision)
    ZEL_LINK("_ZN3zel3fmt5float29float_to_decimal_common_exact12_$LT$f64$GT$E");
ZEL_API Result float_to_exponential_common_shortest(Formatter* fmt, const double* num, bool sign_plus, bool upper)
    ZEL_LINK("_ZN3zel3fmt5float36float_to_exponential_common_shortest12_$LT$f64$GT$E");
ZEL_API Result float_to_exponential_common_exact(Formatter* fmt, const double* num, bool sign_plus, usize precision,
                                                 bool upper)
    ZEL_LINK("_ZN3zel3fmt5float33float_to_exponential_common_exact12_$LT$f64$GT$E");

// The trait implementations: the value's address and the formatter, as the
// argument array holds them.
ZEL_API Result display_f16(const f16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$f16$GT$3fmtE");
ZEL_API Result debug_f16(const f16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$f16$GT$3fmtE");
ZEL_API Result lower_exp_f16(const f16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$f16$GT$3fmtE");
ZEL_API Result upper_exp_f16(const f16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$f16$GT$3fmtE");
ZEL_API Result display_f32(const float* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$f32$GT$3fmtE");
ZEL_API Result debug_f32(const float* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$f32$GT$3fmtE");
ZEL_API Result lower_exp_f32(const float* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$f32$GT$3fmtE");
ZEL_API Result upper_exp_f32(const float* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$f32$GT$3fmtE");
ZEL_API Result display_f64(const double* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$f64$GT$3fmtE");
ZEL_API Result debug_f64(const double* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$f64$GT$3fmtE");
ZEL_API Result lower_exp_f64(const double* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$f64$GT$3fmtE");
ZEL_API Result upper_exp_f64(const double* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt5float52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$f64$GT$3fmtE");

}  // namespace zel::fmt::float_
