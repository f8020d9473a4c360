// Numbers and other values from text: the integer parser of every width
// and radix 2..36, and FromStr, the one trait behind `zel::parse<T>(text)`
// (integers, bool and char32_t here; the floats specialise it with their
// own parser). Generic code, compiled into its users; the library itself
// carries the radix panic, the error values and the hexadecimal u64
// instance that its own readers use.
#pragma once

#include <source_location>
#include <type_traits>

#include "zel/base/char/convert.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/num/error.hpp"
#include "zel/base/panic/location.hpp"
#include "zel/base/str/error_fmt.hpp"

namespace zel::num {

// "from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found "
// and the radix, at the caller's location.
[[noreturn]] ZEL_API void from_ascii_bytes_radix_panic(u32 radix, const panic::Location* caller)
    ZEL_LINK("_ZN3zel3num28from_ascii_bytes_radix_panicE");

namespace detail {

// The integer types the parser takes, with their unsigned twin. Spelt out
// because the standard traits leave the 128-bit types out under -std=c++20.
template <typename T> struct IntInfo {
    static constexpr bool valid = false;
};
#define ZEL_NUM_INT_INFO(T, U, S)            \
    template <> struct IntInfo<T> {          \
        static constexpr bool valid = true;  \
        static constexpr bool is_signed = S; \
        using Unsigned = U;                  \
    };
ZEL_NUM_INT_INFO(unsigned char, unsigned char, false)
ZEL_NUM_INT_INFO(unsigned short, unsigned short, false)
ZEL_NUM_INT_INFO(unsigned int, unsigned int, false)
ZEL_NUM_INT_INFO(unsigned long, unsigned long, false)
ZEL_NUM_INT_INFO(unsigned long long, unsigned long long, false)
ZEL_NUM_INT_INFO(unsigned __int128, unsigned __int128, false)
ZEL_NUM_INT_INFO(signed char, unsigned char, true)
ZEL_NUM_INT_INFO(short, unsigned short, true)
ZEL_NUM_INT_INFO(int, unsigned int, true)
ZEL_NUM_INT_INFO(long, unsigned long, true)
ZEL_NUM_INT_INFO(long long, unsigned long long, true)
ZEL_NUM_INT_INFO(__int128, unsigned __int128, true)
#undef ZEL_NUM_INT_INFO

}  // namespace detail

template <typename T>
concept Integer = detail::IntInfo<T>::valid;

namespace detail {

// A digit's value in a radix up to 36: "0"-"9", then "a"-"z" or "A"-"Z"
// as 10-35. Every other byte gives 36 or more (bytes below "0" wrap), so
// one comparison with the radix rejects it. Up to radix 10 a letter gives
// 10 or more already, and the letter arm is skipped.
constexpr u32 digit_of(u8 c, u32 radix) {
    u32 b = c;
    if (radix <= 10 || b <= '9') return b - '0';
    return ((b - 'A') & ~0x20u) + 10;
}

// Eight bytes, first byte lowest (both targets are little-endian): all of
// them "0"-"9", and their value as eight decimal digits.
constexpr bool all_eight_digits(u64 w) {
    return (((w + 0x4646464646464646u) | (w - 0x3030303030303030u)) & 0x8080808080808080u) == 0;
}
constexpr u32 eight_digits_value(u64 w) {
    w -= 0x3030303030303030u;
    w = w * 10 + (w >> 8);  // pairs of digits in the even bytes
    const u64 mask = 0x000000FF000000FFu;
    const u64 mul1 = 100 + (1000000ull << 32);
    const u64 mul2 = 1 + (10000ull << 32);
    return static_cast<u32>(((w & mask) * mul1 + ((w >> 16) & mask) * mul2) >> 32);
}

// The largest value of T's magnitude for each sign, as its unsigned twin.
template <typename T>
inline constexpr typename IntInfo<T>::Unsigned POS_LIMIT =
    IntInfo<T>::is_signed ? static_cast<typename IntInfo<T>::Unsigned>(~typename IntInfo<T>::Unsigned(0)) >> 1
                          : static_cast<typename IntInfo<T>::Unsigned>(~typename IntInfo<T>::Unsigned(0));
template <typename T>
inline constexpr typename IntInfo<T>::Unsigned NEG_LIMIT =
    IntInfo<T>::is_signed ? static_cast<typename IntInfo<T>::Unsigned>(POS_LIMIT<T> + 1) : 0;

// For each radix, how many digits can never exceed T's positive limit:
// the largest n with radix^n - 1 <= POS_LIMIT. A text of at most that many
// digits is accumulated without overflow checks, and a longer one only
// checks the digits after them.
template <typename T> struct SafeDigits {
    u8 n[37] = {};
    constexpr SafeDigits() {
        using U = typename IntInfo<T>::Unsigned;
        for (u32 radix = 2; radix <= 36; ++radix) {
            const U limit = POS_LIMIT<T>;
            const U rad = static_cast<U>(radix);
            // radix^(count+1) - 1 <= limit exactly when radix^count is at
            // most floor((limit + 1) / radix), computed without overflow.
            const U q = static_cast<U>(limit / rad + (limit % rad == rad - 1 ? 1 : 0));
            U p = 1;
            u8 count = 0;
            while (p <= q) {
                ++count;
                if (p > limit / rad) break;  // the next power is past the limit
                p = static_cast<U>(p * rad);
            }
            n[radix] = count;
        }
    }
};
template <typename T> inline constexpr SafeDigits<T> SAFE_DIGITS{};

}  // namespace detail

// The parser proper, for a radix already known to lie in 2..36: an
// optional "+" (or "-" for a signed T), then one digit or more and nothing
// else. No white space, digit separators or radix prefixes; for an
// unsigned T a "-" is not a sign and fails as a digit. The first byte that
// is not a digit of the radix is InvalidDigit; a value past T's range is
// PosOverflow (NegOverflow below it), reported at the digit where it
// happens, unless that digit is invalid.
//
// Always inlined: callers nearly always pass a constant radix, and the
// digit loop is only fast with the radix known (a multiplication by 10 or
// 16 becomes shifts and adds, the letter arm disappears up to radix 10).
template <Integer T>
[[gnu::always_inline]] constexpr Result<T, ParseIntError> from_ascii_bytes_radix_impl(Bytes src, u32 radix) {
    using R = Result<T, ParseIntError>;
    using U = typename detail::IntInfo<T>::Unsigned;
    constexpr bool is_signed = detail::IntInfo<T>::is_signed;
    const u8* p = src.ptr;
    usize n = src.len;
    if (n == 0) [[unlikely]]
        return R::err({IntErrorKind::Empty});
    bool neg = false;
    if (p[0] == '+' || p[0] == '-') {
        if (n == 1) [[unlikely]]
            return R::err({IntErrorKind::InvalidDigit});
        if (p[0] == '+') {
            ++p;
            --n;
        } else if constexpr (is_signed) {
            neg = true;
            ++p;
            --n;
        }
    }
    const U r = static_cast<U>(radix);
    U acc = 0;
    usize safe = detail::SAFE_DIGITS<T>.n[radix];
    usize head = n < safe ? n : safe;
    usize i = 0;
    if constexpr (sizeof(U) >= 8) {
        if (radix == 10 && !std::is_constant_evaluated()) {
            // Eight decimal digits at a time while eight unchecked ones remain.
            for (; i + 8 <= head; i += 8) {
                u64 w;
                __builtin_memcpy(&w, p + i, 8);
                if (!detail::all_eight_digits(w)) break;  // the loop below finds the culprit
                acc = static_cast<U>(acc * 100000000u + detail::eight_digits_value(w));
            }
        }
    }
    for (; i < head; ++i) {
        u32 d = detail::digit_of(p[i], radix);
        if (d >= radix) [[unlikely]]
            return R::err({IntErrorKind::InvalidDigit});
        acc = static_cast<U>(acc * r + d);
    }
    if (n > head) {
        // The remaining digits, each checked against the limit of the sign.
        const U limit = neg ? detail::NEG_LIMIT<T> : detail::POS_LIMIT<T>;
        const IntErrorKind over = neg ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
        for (; i < n; ++i) {
            u32 d = detail::digit_of(p[i], radix);
            if (d >= radix) return R::err({IntErrorKind::InvalidDigit});
            U next;
            if (__builtin_mul_overflow(acc, r, &next) || __builtin_add_overflow(next, static_cast<U>(d), &next) ||
                next > limit)
                return R::err({over});
            acc = next;
        }
    }
    if constexpr (is_signed) {
        if (neg) return R::ok(static_cast<T>(static_cast<U>(U(0) - acc)));
    }
    return R::ok(static_cast<T>(acc));
}

// The entry point: a radix outside 2..36 panics at the caller, then the
// parser above.
template <Integer T>
constexpr Result<T, ParseIntError> from_ascii_bytes_radix(Bytes src, u32 radix,
                                                          std::source_location at = std::source_location::current()) {
    if (radix < 2 || radix > 36) [[unlikely]] {
        panic::Location loc = panic::Location::from(at);
        from_ascii_bytes_radix_panic(radix, &loc);
    }
    return from_ascii_bytes_radix_impl<T>(src, radix);
}

template <Integer T>
constexpr Result<T, ParseIntError> from_str_radix(Str src, u32 radix,
                                                  std::source_location at = std::source_location::current()) {
    return from_ascii_bytes_radix<T>(src.as_bytes(), radix, at);
}
template <Integer T>
constexpr Result<T, ParseIntError> from_str_radix(Bytes src, u32 radix,
                                                  std::source_location at = std::source_location::current()) {
    return from_ascii_bytes_radix<T>(src, radix, at);
}

// The library's own instance for hexadecimal numbers in the text it reads
// (addresses and offsets of memory maps): the parser above for u64, out of
// line.
Result<u64, ParseIntError> from_ascii_bytes_radix_impl_u64(Bytes src, u32 radix);

// T from text: `static Result<T, Err> from_str(Str)` with the type's own
// error `Err`. Integers read decimal, bool reads "true" or "false",
// char32_t exactly one character; the floats add theirs.
template <typename T> struct FromStr;

template <Integer T> struct FromStr<T> {
    using Err = ParseIntError;
    static constexpr Result<T, Err> from_str(Str s) { return from_ascii_bytes_radix_impl<T>(s.as_bytes(), 10); }
};

template <> struct FromStr<bool> {
    using Err = str::error::ParseBoolError;
    static constexpr Result<bool, Err> from_str(Str s) {
        if (s == Str("true")) return Result<bool, Err>::ok(true);
        if (s == Str("false")) return Result<bool, Err>::ok(false);
        return Result<bool, Err>::err({});
    }
};

template <> struct FromStr<char32_t> {
    using Err = char_::convert::ParseCharError;
    static constexpr Result<char32_t, Err> from_str(Str s) {
        using R = Result<char32_t, Err>;
        using char_::convert::CharErrorKind;
        if (s.len == 0) return R::err({CharErrorKind::EmptyString});
        // Well-formed UTF-8: the first byte tells the length.
        u8 b = s[0];
        usize w = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (s.len != w) return R::err({CharErrorKind::TooManyChars});
        u32 c = w == 1 ? b : w == 2 ? b & 0x1F : w == 3 ? b & 0x0F : b & 0x07;
        for (usize i = 1; i < w; ++i) c = (c << 6) | (s[i] & 0x3F);
        return R::ok(static_cast<char32_t>(c));
    }
};

template <typename T>
concept Parse = requires(Str s) {
    typename FromStr<T>::Err;
    { FromStr<T>::from_str(s) } -> std::same_as<Result<T, typename FromStr<T>::Err>>;
};

// Decimal for integers: what the library's readers use.
template <Parse T> constexpr Result<T, typename FromStr<T>::Err> parse(Str src) { return FromStr<T>::from_str(src); }

}  // namespace zel::num

namespace zel {

// The C++ front end: zel::parse<i32>("-12"), zel::parse<bool>("true"), the
// value or the type's own error.
template <num::Parse T> constexpr Result<T, typename num::FromStr<T>::Err> parse(Str text) {
    return num::FromStr<T>::from_str(text);
}

}  // namespace zel

// The floats' FromStr, so that zel::parse<double> needs only this header.
#include "zel/base/num/imp/dec2flt/dec2flt.hpp"
