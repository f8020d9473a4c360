// The slow path: the text as a big decimal, scaled by powers of two until
// its integer part holds the significand. Decides what the fast algorithm
// cannot: many digits near a rounding boundary, subnormal edges.
#pragma once

#include "zel/base/num/imp/dec2flt/decimal_seq.hpp"
#include "zel/base/num/imp/dec2flt/float.hpp"

namespace zel::num::imp::dec2flt::slow {

// The shifts that bring a decimal point n (n < 19) to or below 0:
// floor(n * log2(10)), so the decimal never overflows its shift.
inline constexpr u8 POWERS[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};
inline constexpr usize MAX_SHIFT = 60;

constexpr usize get_shift(usize n) { return n < 19 ? POWERS[n] : MAX_SHIFT; }

template <typename F> BiasedFp parse_long_mantissa(Bytes s) {
    using R = RawFloat<F>;
    using decimal_seq::DecimalSeq;
    constexpr u32 MB = R::MANTISSA_EXPLICIT_BITS;
    constexpr BiasedFp ZERO{0, 0};
    constexpr BiasedFp INF{0, R::INFINITE_POWER};

    DecimalSeq d = decimal_seq::parse_decimal_seq(s);
    // Beyond these the value is zero or infinite for every type.
    if (d.num_digits == 0 || d.decimal_point < -324) return ZERO;
    if (d.decimal_point >= 310) return INF;

    i32 exp2 = 0;
    // Down to [0, 1).
    while (d.decimal_point > 0) {
        usize shift = get_shift(static_cast<usize>(d.decimal_point));
        d.right_shift(shift);
        if (d.decimal_point < -DecimalSeq::DECIMAL_POINT_RANGE) return ZERO;
        exp2 += static_cast<i32>(shift);
    }
    // Up to [1/2, 1).
    while (d.decimal_point <= 0) {
        usize shift;
        if (d.decimal_point == 0) {
            if (d.digits[0] >= 5) break;
            shift = d.digits[0] < 2 ? 2 : 1;
        } else {
            shift = get_shift(static_cast<usize>(-d.decimal_point));
        }
        d.left_shift(shift);
        if (d.decimal_point > DecimalSeq::DECIMAL_POINT_RANGE) return INF;
        exp2 -= static_cast<i32>(shift);
    }
    // [1/2, 1) to [1, 2).
    --exp2;
    // Below the smallest normal exponent: subnormal, the digits shift out.
    while (R::MINIMUM_EXPONENT + 1 > exp2) {
        usize n = static_cast<usize>((R::MINIMUM_EXPONENT + 1) - exp2);
        if (n > MAX_SHIFT) n = MAX_SHIFT;
        d.right_shift(n);
        exp2 += static_cast<i32>(n);
    }
    if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return INF;

    // The significand with its hidden bit as the integer part.
    d.left_shift(MB + 1);
    u64 mantissa = d.round();
    if (mantissa >= (u64{1} << (MB + 1))) {
        // Rounding carried into a new bit.
        d.right_shift(1);
        ++exp2;
        mantissa = d.round();
        if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return INF;
    }
    i32 power2 = exp2 - R::MINIMUM_EXPONENT;
    if (mantissa < (u64{1} << MB)) --power2;
    mantissa &= (u64{1} << MB) - 1;
    return {mantissa, power2};
}

}  // namespace zel::num::imp::dec2flt::slow
