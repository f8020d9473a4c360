// Scientific notation of integers: d.ddde<exponent>, rounded half to even
// when a precision leaves digits out, with the zeros a larger precision asks
// for appended as one run of formatted parts.
#include "zel/base/fmt/num.hpp"
#include "zel/base/fmt/num_digits.hpp"
#include "zel/base/fmt/parts.hpp"

namespace zel::fmt::num::digits {

namespace {

using zel::num::imp::fmt::Formatted;
using zel::num::imp::fmt::Part;

// MAX_E is the largest exponent of the type: 19 for 64 bits, 38 for 128.
template <typename U, u32 MAX_E> Result exp_common(U n, bool nonneg, bool upper, Formatter* f) {
    u32 e = ilog10(n);
    u32 frac;         // digits after the point taken from n
    usize zeros = 0;  // zeros appended after them
    Option<u16> precision = f->precision();
    if (precision.is_some()) {
        u32 p = precision.value();
        if (e > p) {
            // Too many digits: drop k of them, rounding half to even. Every
            // power up to 10^MAX_E comes exact from the table.
            u32 k = e - p;
            U pow = static_cast<U>(POW10.p[k]);
            U q = n / pow, r = n - q * pow, half = pow / 2;
            if (r > half || (r == half && (q & 1) != 0)) {
                ++q;
                if (q == static_cast<U>(POW10.p[p + 1])) {
                    // 9.99 rounded up to 10.0: one more in the exponent.
                    ++e;
                    q /= 10;
                }
            }
            n = q;
            frac = p;
        } else {
            frac = e;
            zeros = p - e;
        }
    } else {
        frac = e;
        while (frac > 0 && n % 10 == 0) {
            n /= 10;
            --frac;
        }
    }

    // n has exactly frac + 1 digits now.
    u8 digits[39];
    u8* d;
    if constexpr (sizeof(U) == 16) d = write_dec128(n, digits + sizeof digits);
    else d = write_dec(static_cast<u64>(n), digits + sizeof digits);

    // Leading digit, point, fraction, letter, exponent of one or two digits.
    u8 buf[1 + 1 + MAX_E + 1 + 2];
    usize at = 0;
    buf[at++] = d[0];
    if (frac > 0 || zeros > 0) {
        buf[at++] = '.';
        __builtin_memcpy(buf + at, d + 1, frac);
        at += frac;
    }
    usize mantissa_len = at;
    buf[at++] = upper ? 'E' : 'e';
    if (e >= 10) {
        put_pair(buf + at, e);
        at += 2;
    } else {
        buf[at++] = static_cast<u8>('0' + e);
    }

    if (zeros == 0) return f->pad_integral(nonneg, Str(), Str(buf, at));
    const Part parts[3] = {Part::text(Str(buf, mantissa_len)), Part::zero(zeros),
                           Part::text(Str(buf + mantissa_len, at - mantissa_len))};
    Formatted formatted{!nonneg ? Str("-") : f->sign_plus() ? Str("+") : Str(), Slice<const Part>(parts, 3)};
    return f->pad_formatted_parts(&formatted);
}

}  // namespace

Result exp64(u64 n, bool nonneg, bool upper, Formatter* f) { return exp_common<u64, 19>(n, nonneg, upper, f); }
Result exp128(u128 n, bool nonneg, bool upper, Formatter* f) { return exp_common<u128, 38>(n, nonneg, upper, f); }

}  // namespace zel::fmt::num::digits

namespace zel::fmt::num {

Result imp::exp_u64(u64 n, bool is_nonnegative, bool upper, Formatter* f) {
    return digits::exp64(n, is_nonnegative, upper, f);
}
Result exp_u128(u128 n, bool is_nonnegative, bool upper, Formatter* f) {
    return digits::exp128(n, is_nonnegative, upper, f);
}

}  // namespace zel::fmt::num
