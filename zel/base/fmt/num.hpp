// Integer formatting: every formatting trait of the primitive integers
// (decimal Display, Debug with its hex flags, binary, octal, lower and
// upper hex, lower and upper scientific notation), the formatter-free
// decimal writer format_into, and the digit generators they share. Each
// function renders into a stack buffer of the type's longest text and
// hands it to Formatter::pad_integral (or pad_formatted_parts for
// scientific notation with appended zeros).
//
// The 64-bit types and the pointer-sized pair share one code path; the C++
// spellings long long and unsigned long long format through it too.
#pragma once

#include <type_traits>

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/parts.hpp"

namespace zel::fmt::num {

// Signedness that also holds for the 128-bit types, which strict C++ does
// not count as arithmetic.
template <typename T> inline constexpr bool IS_SIGNED = T(-1) < T(0);

// The caller's buffer of format_into: as long as the longest decimal text of
// the type, sign included.
template <usize N> struct NumBuffer {
    // The text is written backwards from bytes + N, so a short number leaves the front bytes
    // untouched and the start of the array is usually not the start of the text. The Str that
    // format_into returns points into this array and carries its own length; no terminator is
    // written. The buffer must therefore outlive the returned text, and a second call with the
    // same buffer overwrites the first result.
    u8 bytes[N];
};

// Lengths come from the extreme values: 255 and -128 need 3 and 4 bytes, 65535 and -32768 need 5
// and 6, 4294967295 and -2147483648 need 10 and 11. At 8 bytes the two cases meet: the unsigned
// maximum has 20 digits, while the signed minimum has 19 digits plus the sign. The last branch
// takes 39 digits, or 40 with a sign, for 128 bits. The digit writers do not check against N, so a
// smaller number here would let them run off the front of the buffer.
template <typename T>
inline constexpr usize DECIMAL_BUFFER_LEN = sizeof(T) == 1   ? (IS_SIGNED<T> ? 4 : 3)
                                            : sizeof(T) == 2 ? (IS_SIGNED<T> ? 6 : 5)
                                            : sizeof(T) == 4 ? (IS_SIGNED<T> ? 11 : 10)
                                            : sizeof(T) == 8 ? 20
                                                             : (IS_SIGNED<T> ? 40 : 39);
// The length depends on width and signedness alone, so two distinct C++ types of the same shape,
// such as long and long long where both have 64 bits, name the same NumBuffer type. The
// format_into template relies on this when it passes the address of its buffer on to a fixed-width
// function.
template <typename T> using NumBufferFor = NumBuffer<DECIMAL_BUFFER_LEN<T>>;

// The trait implementations: the value's address and the formatter, as the
// argument array holds them.
// u8
ZEL_API Result display_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Display$u20$for$u20$u8$GT$3fmtE");
// Tests the formatter's debug hex flags before anything else and otherwise takes the same decimal
// path as display_u8. The value 255 gives ff with the lower hex flag, FF with the upper one and
// 255 with neither.
ZEL_API Result debug_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num48_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$u8$GT$3fmtE");
// Takes four bits per digit from the low end, filling the buffer backwards: 0xAB stores b, then a.
// The loop tests for zero after storing a digit, so the value 0 still yields one digit. The prefix
// 0x is handed to pad_integral apart from the digits.
ZEL_API Result lower_hex_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$u8$GT$3fmtE");
// Differs from lower_hex_u8 in the digit table alone; the prefix passed along is still 0x with a
// small x.
ZEL_API Result upper_hex_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$u8$GT$3fmtE");
// One bit per digit without leading zeros: 5 gives 101. The buffer is sized for the widened 32-bit
// value, so the eight digits a u8 can need fit easily.
ZEL_API Result binary_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$u8$GT$3fmtE");
// Three bits per digit. For 255 the low groups are 7 and 7 and the remaining two bits give 3, so
// the text is 377.
ZEL_API Result octal_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num48_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$u8$GT$3fmtE");
// Types of up to 64 bits share digits::exp64, and the case of the exponent letter is passed as a
// flag. An unsigned value arrives there with its non-negative flag set.
ZEL_API Result lower_exp_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$u8$GT$3fmtE");
ZEL_API Result upper_exp_u8(const u8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$u8$GT$3fmtE");
// i8
ZEL_API Result display_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i8$GT$3fmtE");
// The hex flags switch from the signed value to its bit pattern: -1 is written as ff under the
// lower hex flag, but as -1 in decimal.
ZEL_API Result debug_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num48_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$i8$GT$3fmtE");
// The value is cast to u8 before it is widened to 32 bits, and that order matters. For -1 it gives
// 0xFF and the text ff; widening the signed value first would extend the sign and print ffffffff.
ZEL_API Result lower_hex_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$i8$GT$3fmtE");
ZEL_API Result upper_hex_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$i8$GT$3fmtE");
// Prints the two's-complement pattern without a minus sign: -2 gives 11111110. A negative i8 has
// its top bit set and so takes the full eight digits.
ZEL_API Result binary_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$i8$GT$3fmtE");
ZEL_API Result octal_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num48_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$i8$GT$3fmtE");
// Passes the magnitude and the sign separately. For -128 the pattern 0x80 is subtracted from 0 and
// cut back to u8, which gives 128, a value that i8 itself could not hold.
ZEL_API Result lower_exp_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$i8$GT$3fmtE");
ZEL_API Result upper_exp_i8(const i8* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$i8$GT$3fmtE");
// u16
ZEL_API Result display_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$u16$GT$3fmtE");
// The decimal path widens to u32 and uses dec32, so its stack buffer has room for ten digits
// although 65535 needs five.
ZEL_API Result debug_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result lower_hex_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result upper_hex_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result binary_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result octal_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result lower_exp_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$u16$GT$3fmtE");
ZEL_API Result upper_exp_u16(const u16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$u16$GT$3fmtE");
// i16
ZEL_API Result display_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i16$GT$3fmtE");
ZEL_API Result debug_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$i16$GT$3fmtE");
// The cast to u16 fixes the digit count of negative values at four: -2 gives fffe.
ZEL_API Result lower_hex_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$i16$GT$3fmtE");
ZEL_API Result upper_hex_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$i16$GT$3fmtE");
ZEL_API Result binary_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$i16$GT$3fmtE");
// Sixteen bits split into five groups of three and one bit left over, so -1 gives 177777, with the
// single top bit as the leading 1.
ZEL_API Result octal_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$i16$GT$3fmtE");
ZEL_API Result lower_exp_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$i16$GT$3fmtE");
ZEL_API Result upper_exp_i16(const i16* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$i16$GT$3fmtE");
// u32
ZEL_API Result display_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result debug_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result lower_hex_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result upper_hex_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$u32$GT$3fmtE");
// The largest value needs 32 digits, which fills the 32-byte digit buffer exactly. The buffer
// length is eight times the size of the type, enough for one digit per bit, the longest of the
// three radix forms.
ZEL_API Result binary_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result octal_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result lower_exp_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$u32$GT$3fmtE");
ZEL_API Result upper_exp_u32(const u32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$u32$GT$3fmtE");
// i32
ZEL_API Result display_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i32$GT$3fmtE");
// In decimal, -2147483648 becomes the magnitude 2147483648 with a false non-negative flag. Its ten
// digits and the sign fill the 11-byte buffer of dec32.
ZEL_API Result debug_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$i32$GT$3fmtE");
ZEL_API Result lower_hex_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$i32$GT$3fmtE");
ZEL_API Result upper_hex_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$i32$GT$3fmtE");
ZEL_API Result binary_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$i32$GT$3fmtE");
ZEL_API Result octal_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$i32$GT$3fmtE");
// The negation behind the magnitude is done on the unsigned type, where it wraps instead of
// overflowing, so the smallest i32 is handled like any other negative value.
ZEL_API Result lower_exp_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$i32$GT$3fmtE");
ZEL_API Result upper_exp_i32(const i32* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$i32$GT$3fmtE");
// u64
ZEL_API Result display_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result debug_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result lower_hex_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result upper_hex_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result binary_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$u64$GT$3fmtE");
// The leading digit holds the one bit left after 21 groups of three, so the largest value is a 1
// followed by 21 sevens.
ZEL_API Result octal_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result lower_exp_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$u64$GT$3fmtE");
ZEL_API Result upper_exp_u64(const u64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$u64$GT$3fmtE");
// i64
ZEL_API Result display_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i64$GT$3fmtE");
// The smallest value has the magnitude 9223372036854775808, which fits in u64 and is passed to
// dec64 with the sign kept aside.
ZEL_API Result debug_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result lower_hex_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result upper_hex_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result binary_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result octal_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num49_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result lower_exp_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$i64$GT$3fmtE");
ZEL_API Result upper_exp_i64(const i64* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$i64$GT$3fmtE");
// usize
ZEL_API Result display_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..Display$u20$for$u20$usize$GT$3fmtE");
// The decimal and hex helpers choose by sizeof and not by type name, so a usize of 8 bytes runs
// through the same code as u64.
ZEL_API Result debug_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result lower_hex_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result upper_hex_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result binary_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result octal_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result lower_exp_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$usize$GT$3fmtE");
ZEL_API Result upper_exp_usize(const usize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$usize$GT$3fmtE");
// isize
ZEL_API Result display_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..Display$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result debug_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$isize$GT$3fmtE");
// The cast goes to the unsigned type of equal width, so with 8 bytes -1 prints as sixteen f
// digits.
ZEL_API Result lower_hex_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result upper_hex_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result binary_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result octal_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result lower_exp_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$isize$GT$3fmtE");
ZEL_API Result upper_exp_isize(const isize* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num54_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$isize$GT$3fmtE");
// u128
ZEL_API Result display_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..Display$u20$for$u20$u128$GT$3fmtE");
ZEL_API Result debug_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$u128$GT$3fmtE");
// The upper half decides the loop. A value below 2 to the power 64 is cut to u64 without loss and
// shifted as such; 2 to the power 64 itself takes the 128-bit loop and gives a 1 followed by
// sixteen zeros. Both loops write at the end of the same 128-byte buffer, so the result looks the
// same whichever ran.
ZEL_API Result lower_hex_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$u128$GT$3fmtE");
ZEL_API Result upper_hex_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$u128$GT$3fmtE");
ZEL_API Result binary_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$u128$GT$3fmtE");
// The largest value has 42 full groups of three and two bits over, so it prints as a 3 followed by
// 42 sevens, well within the 128 bytes that binary needs.
ZEL_API Result octal_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$u128$GT$3fmtE");
// The 128-bit generator is chosen by the width of the type and not by the value, so even a small
// u128 goes through digits::exp128.
ZEL_API Result lower_exp_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$u128$GT$3fmtE");
ZEL_API Result upper_exp_u128(const u128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$u128$GT$3fmtE");
// i128
ZEL_API Result display_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num52_$LT$impl$u20$zel..fmt..Display$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result debug_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$i128$GT$3fmtE");
// A negative value has its top bit set, so it takes the 128-bit loop and prints all 32 digits.
// Small non-negative values still use the 64-bit loop.
ZEL_API Result lower_hex_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..LowerHex$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result upper_hex_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..UpperHex$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result binary_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num51_$LT$impl$u20$zel..fmt..Binary$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result octal_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num50_$LT$impl$u20$zel..fmt..Octal$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result lower_exp_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..LowerExp$u20$for$u20$i128$GT$3fmtE");
ZEL_API Result upper_exp_i128(const i128* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt3num53_$LT$impl$u20$zel..fmt..UpperExp$u20$for$u20$i128$GT$3fmtE");

// Decimal text of the value, with "-" in front when negative, right-aligned
// in the buffer; returns the text (a view into the buffer).
ZEL_API Str format_into_u8(u8 v, NumBuffer<3>* buf) ZEL_LINK("_ZN3zel3fmt3num20_$LT$impl$u20$u8$GT$11format_intoE");
// The digits of the magnitude are written first and the sign goes into the byte before them. For
// -128 that fills all four bytes; for 5 the text is the last byte alone.
ZEL_API Str format_into_i8(i8 v, NumBuffer<4>* buf) ZEL_LINK("_ZN3zel3fmt3num20_$LT$impl$u20$i8$GT$11format_intoE");
ZEL_API Str format_into_u16(u16 v, NumBuffer<5>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u16$GT$11format_intoE");
// The longest text, -32768, uses all six bytes. The digit writer gets the magnitude 32768 widened
// to u32.
ZEL_API Str format_into_i16(i16 v, NumBuffer<6>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$i16$GT$11format_intoE");
ZEL_API Str format_into_u32(u32 v, NumBuffer<10>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u32$GT$11format_intoE");
ZEL_API Str format_into_i32(i32 v, NumBuffer<11>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$i32$GT$11format_intoE");
ZEL_API Str format_into_u64(u64 v, NumBuffer<20>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u64$GT$11format_intoE");
// Shares its buffer length with format_into_u64, since 19 digits and a sign take as much room as
// 20 digits.
ZEL_API Str format_into_i64(i64 v, NumBuffer<20>* buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$i64$GT$11format_intoE");
// The fixed length of 20 must equal DECIMAL_BUFFER_LEN of usize, because the definition spells its
// parameter through that constant. This holds when usize has 8 bytes; a 4-byte usize would yield
// 10 and no longer match this declaration.
ZEL_API Str format_into_usize(usize v, NumBuffer<20>* buf)
    ZEL_LINK("_ZN3zel3fmt3num23_$LT$impl$u20$usize$GT$11format_intoE");
ZEL_API Str format_into_isize(isize v, NumBuffer<20>* buf)
    ZEL_LINK("_ZN3zel3fmt3num23_$LT$impl$u20$isize$GT$11format_intoE");
ZEL_API Str format_into_u128(u128 v, NumBuffer<39>* buf)
    ZEL_LINK("_ZN3zel3fmt3num22_$LT$impl$u20$u128$GT$11format_intoE");
// The magnitude of the smallest value has 39 digits, so the sign needs the fortieth byte. It is
// the one place where the length differs from that of format_into_u128.
ZEL_API Str format_into_i128(i128 v, NumBuffer<40>* buf)
    ZEL_LINK("_ZN3zel3fmt3num22_$LT$impl$u20$i128$GT$11format_intoE");

// The unsigned decimal digit generator behind Display and format_into
// ("_fmt"): writes the digits right-aligned into buf and returns them. buf
// must hold the value's digits; a shorter buffer is a panic.
ZEL_API Str fmt_u8(u8 n, BytesMut buf) ZEL_LINK("_ZN3zel3fmt3num20_$LT$impl$u20$u8$GT$4_fmtE");
// A buffer of five bytes or more fits every u16, so the digits are counted just for shorter ones.
// With two bytes, 42 is accepted, while 123 needs three and panics before anything is written.
ZEL_API Str fmt_u16(u16 n, BytesMut buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u16$GT$4_fmtE");
// The text ends at the end of the given buffer even when that is longer than ten bytes: 42 in a
// 16-byte buffer occupies the last two, and the returned view starts there.
ZEL_API Str fmt_u32(u32 n, BytesMut buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u32$GT$4_fmtE");
ZEL_API Str fmt_u64(u64 n, BytesMut buf) ZEL_LINK("_ZN3zel3fmt3num21_$LT$impl$u20$u64$GT$4_fmtE");
// Uses the 128-bit digit writer; a buffer shorter than 39 bytes is accepted when the value's own
// digit count fits.
ZEL_API Str fmt_u128(u128 n, BytesMut buf) ZEL_LINK("_ZN3zel3fmt3num22_$LT$impl$u20$u128$GT$4_fmtE");

// The 128-bit digit generator ("u128::_fmt_inner"): writes the digits at the
// end of the 39-byte buffer and returns the offset of the first.
ZEL_API usize fmt_inner_u128(u128 n, NumBuffer<39>* buf)
    ZEL_LINK("_ZN3zel3fmt3num22_$LT$impl$u20$u128$GT$10_fmt_innerE");

// Scientific notation of a magnitude with its sign flag: exponent letter "E"
// when upper, else "e". Up to 64 bits, and 128 bits.
namespace imp {
// The sign travels in is_nonnegative because n is unsigned: for -1500 the arguments are 1500 and
// false.
ZEL_API Result exp_u64(u64 n, bool is_nonnegative, bool upper, Formatter* f) ZEL_LINK("_ZN3zel3fmt3num3imp7exp_u64E");
}  // namespace imp
ZEL_API Result exp_u128(u128 n, bool is_nonnegative, bool upper, Formatter* f) ZEL_LINK("_ZN3zel3fmt3num8exp_u128E");

// The exported functions by C++ type. `long long` is a type of its own in
// C++ but the same 64 bits: it maps onto the 64-bit functions.
template <typename T>
using Canonical = std::conditional_t<
    sizeof(T) == 1, std::conditional_t<IS_SIGNED<T>, i8, u8>,
    std::conditional_t<sizeof(T) == 2, std::conditional_t<IS_SIGNED<T>, i16, u16>,
                       std::conditional_t<sizeof(T) == 4, std::conditional_t<IS_SIGNED<T>, i32, u32>,
                                          std::conditional_t<sizeof(T) == 8, std::conditional_t<IS_SIGNED<T>, i64, u64>,
                                                             std::conditional_t<IS_SIGNED<T>, i128, u128>>>>>;

// bool and the character types count as integral in C++, so they are excluded by name, and a call
// with a plain char does not compile. signed char and unsigned char are not on the list and are
// formatted as numbers. The 128-bit types are added by name because std::is_integral_v may be
// false for them in strict mode.
template <typename T>
concept Integer =
    (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
     !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>) ||
    std::is_same_v<T, i128> || std::is_same_v<T, u128>;

// format_into for any integer type.
template <Integer T> Str format_into(T v, NumBufferFor<T>& buf) {
    using C = Canonical<T>;
    // Canonical keeps width and signedness, so the cast changes the type but not the value.
    C c = static_cast<C>(v);
    // The branches not taken are discarded at compile time. This is required, because the address
    // of a buffer of one length does not convert to a pointer to another. There is no branch for
    // usize or isize, since Canonical has already turned them into a fixed-width type. The final
    // else is reached by i128 alone; a type added to Canonical needs its own branch above it.
    if constexpr (std::is_same_v<C, u8>) return format_into_u8(c, &buf);
    else if constexpr (std::is_same_v<C, i8>) return format_into_i8(c, &buf);
    else if constexpr (std::is_same_v<C, u16>) return format_into_u16(c, &buf);
    else if constexpr (std::is_same_v<C, i16>) return format_into_i16(c, &buf);
    else if constexpr (std::is_same_v<C, u32>) return format_into_u32(c, &buf);
    else if constexpr (std::is_same_v<C, i32>) return format_into_i32(c, &buf);
    else if constexpr (std::is_same_v<C, u64>) return format_into_u64(c, &buf);
    else if constexpr (std::is_same_v<C, i64>) return format_into_i64(c, &buf);
    else if constexpr (std::is_same_v<C, u128>) return format_into_u128(c, &buf);
    else return format_into_i128(c, &buf);
}

}  // namespace zel::fmt::num
