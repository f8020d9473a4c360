// The syntax pass of the float parser: decimal text into mantissa and power
// of ten, and the special values' words.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/num/imp/dec2flt/common.hpp"
#include "zel/base/num/imp/dec2flt/float.hpp"

namespace zel::num::imp::dec2flt {

// The smallest 19-digit integer: re-reading stops there.
inline constexpr u64 MIN_19DIGIT_INT = 100000000000000000ull;

// A decimal number w * 10^exponent. many_digits: more than 19 significant
// digits were given and w holds only the first 19.
struct Number {
    i64 exponent;
    u64 mantissa;
    bool many_digits;

    template <typename F> constexpr bool is_fast_path() const {
        using R = RawFloat<F>;
        return R::MIN_EXPONENT_FAST_PATH <= exponent && exponent <= R::MAX_EXPONENT_DISGUISED_FAST_PATH &&
               mantissa <= (u64{2} << R::MANTISSA_EXPLICIT_BITS) && !many_digits;
    }

    // One correctly rounded operation on exact operands, or none when the
    // number does not allow it.
    template <typename F> Option<F> try_fast_path() const {
        using R = RawFloat<F>;
        using A = typename R::Arith;
        if (!is_fast_path<F>()) return None;
        if (exponent <= R::MAX_EXPONENT_FAST_PATH) {
            A v = static_cast<A>(mantissa);
            v = exponent < 0 ? v / R::POW10[-exponent] : v * R::POW10[exponent];
            return R::from_arith(v);
        }
        // Disguised: 123e25 is 1230000e20, whose mantissa may still be exact.
        u64 m;
        if (__builtin_mul_overflow(mantissa, INT_POW10[exponent - R::MAX_EXPONENT_FAST_PATH], &m)) return None;
        if (m > (u64{2} << R::MANTISSA_EXPLICIT_BITS)) return None;
        return R::from_arith(static_cast<A>(m) * R::POW10[R::MAX_EXPONENT_FAST_PATH]);
    }
};

// Digits into `mantissa` (wrapping), eight at a time while eight remain.
inline void try_parse_digits(const u8*& p, const u8* end, u64& mantissa) {
    while (end - p >= 8) {
        u64 v = read_u64(p);
        if (!is_8digits(v)) break;
        mantissa = mantissa * 100000000 + parse_8digits(v);
        p += 8;
    }
    while (p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + (*p - '0');
        ++p;
    }
}

// Digits while the mantissa is below 10^18, so that it never exceeds 19.
inline void try_parse_19digits(const u8*& p, const u8* end, u64& mantissa) {
    while (mantissa < MIN_19DIGIT_INT && p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + (*p - '0');
        ++p;
    }
}

// The exponent's digits, saturating at 65536 so no later arithmetic on it
// can overflow; the remaining digits are consumed.
inline i64 parse_exponent_digits(const u8*& p, const u8* end) {
    i64 value = 0;
    while (p != end && is_digit(*p)) {
        if (value < 0x10000) value = 10 * value + (*p - '0');
        ++p;
    }
    return value;
}

// The whole text (no sign) as a decimal number, or none when it is not one.
inline Option<Number> parse_number(Bytes s) {
    const u8* p = s.ptr;
    const u8* end = s.ptr + s.len;
    const u8* start = p;
    u64 mantissa = 0;
    try_parse_digits(p, end, mantissa);
    i64 n_digits = p - start;
    const u8* int_end = p;

    i64 exponent = 0;
    if (p != end && *p == '.') {
        ++p;
        const u8* before = p;
        try_parse_digits(p, end, mantissa);
        i64 n_after_dot = p - before;
        exponent = -n_after_dot;
        n_digits += n_after_dot;
    }
    if (n_digits == 0) return None;

    i64 exp_number = 0;
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        bool neg = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) return None;
        exp_number = parse_exponent_digits(p, end);
        if (neg) exp_number = -exp_number;
        exponent += exp_number;
    }
    if (p != end) return None;

    if (n_digits <= 19) return Number{exponent, mantissa, false};

    // Leading zeros (and the point among them) are not significant.
    n_digits -= 19;
    for (const u8* q = start; q != end && (*q == '0' || *q == '.'); ++q)
        if (*q == '0') --n_digits;
    if (n_digits <= 0) return Number{exponent, mantissa, false};

    // More than 19 significant digits: keep the first 19.
    mantissa = 0;
    p = start;
    try_parse_19digits(p, end, mantissa);
    if (mantissa >= MIN_19DIGIT_INT) {
        exponent = int_end - p;  // the integer digits not kept
    } else {
        ++p;  // the point
        const u8* before = p;
        try_parse_19digits(p, end, mantissa);
        exponent = -(p - before);
    }
    return Number{exponent + exp_number, mantissa, true};
}

// "inf", "infinity" or "nan" in any case, the sign applied.
template <typename F> Option<F> parse_inf_nan(Bytes s, bool negative) {
    using R = RawFloat<F>;
    using Bits = typename R::Bits;
    auto is = [&](const char* word, usize n) {
        if (s.len != n) return false;
        for (usize i = 0; i < n; ++i)
            if ((s.ptr[i] & ~u8{0x20}) != static_cast<u8>(word[i])) return false;
        return true;
    };
    Bits bits;
    if (is("INF", 3) || is("INFINITY", 8)) bits = static_cast<Bits>(static_cast<Bits>(R::INFINITE_POWER) << R::MANTISSA_EXPLICIT_BITS);
    else if (is("NAN", 3)) bits = R::QUIET_NAN;
    else return None;
    if (negative) bits = static_cast<Bits>(bits | (Bits{1} << R::SIGN_INDEX));
    return R::from_bits(bits);
}

}  // namespace zel::num::imp::dec2flt
