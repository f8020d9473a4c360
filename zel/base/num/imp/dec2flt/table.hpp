// The float parser's tables (generated into table.cpp by
// tools/gen_dec2flt_tables.py).
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::num::imp::dec2flt::table {

// The powers of five the fast algorithm multiplies by, q = -342 ... 308.
inline constexpr i32 SMALLEST_POWER_OF_FIVE = -342;
inline constexpr i32 LARGEST_POWER_OF_FIVE = 308;
inline constexpr usize N_POWERS_OF_FIVE = LARGEST_POWER_OF_FIVE - SMALLEST_POWER_OF_FIVE + 1;

// The leading 128 bits of 5^q, normalised (bit 127 set), high word first;
// for q < 0 a truncated reciprocal, rounded up for -27 <= q <= -1.
// Shared with callers' compiled parsers.
ZEL_API extern const u64 POWER_OF_FIVE_128[N_POWERS_OF_FIVE][2];

// The slow path's decimal shifts: for a shift s, bits 11-15 the number of
// digits a multiplication by 2^s can add, bits 0-10 where 5^s begins in
// POWERS_OF_FIVE_DIGITS (the decimal digits of 5^1 ... 5^60).
extern const u16 LEFT_SHIFT_DIGITS[65];
extern const u8 POWERS_OF_FIVE_DIGITS[1308];

}  // namespace zel::num::imp::dec2flt::table
