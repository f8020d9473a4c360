// The slow path's big decimal: up to 768 significant digits, multiplied
// and divided by powers of two in place until the float's bits can be read
// off. It lives on the caller's stack.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::num::imp::dec2flt::decimal_seq {

struct DecimalSeq {
    // Enough digits for any number whose value can sit between two 64-bit
    // floats: 767 significant digits, one more to decide the rounding.
    static constexpr usize MAX_DIGITS = 768;
    // Up to this many digits the integer part fits 64 bits.
    static constexpr usize MAX_DIGITS_WITHOUT_OVERFLOW = 19;
    // The decimal point's range while shifting.
    static constexpr i32 DECIMAL_POINT_RANGE = 2047;

    usize num_digits = 0;
    // value = 0.d1 d2 d3 ... * 10^decimal_point
    i32 decimal_point = 0;
    // Non-zero digits beyond MAX_DIGITS were dropped.
    bool truncated = false;
    u8 digits[MAX_DIGITS] = {};

    // Appends a digit; past MAX_DIGITS it is only counted.
    void try_add_digit(u8 digit) {
        if (num_digits < MAX_DIGITS) digits[num_digits] = digit;
        ++num_digits;
    }

    // Drops trailing zeros.
    void trim() {
        while (num_digits != 0 && digits[num_digits - 1] == 0) --num_digits;
    }

    // The integer part, rounded half to even (the dropped digits count as
    // above the half); all ones when it does not fit 64 bits.
    ZEL_API u64 round() const ZEL_LINK("_ZN3zel3num3imp7dec2flt11decimal_seq10DecimalSeq5roundE");
    // Multiplies by 2^shift (shift <= 60).
    ZEL_API void left_shift(usize shift) ZEL_LINK("_ZN3zel3num3imp7dec2flt11decimal_seq10DecimalSeq10left_shiftE");
    // Divides by 2^shift (shift <= 60).
    ZEL_API void right_shift(usize shift) ZEL_LINK("_ZN3zel3num3imp7dec2flt11decimal_seq10DecimalSeq11right_shiftE");
};

// The decimal of a text already known to be a number (no sign).
ZEL_API DecimalSeq parse_decimal_seq(Bytes s) ZEL_LINK("_ZN3zel3num3imp7dec2flt11decimal_seq17parse_decimal_seqE");

}  // namespace zel::num::imp::dec2flt::decimal_seq
