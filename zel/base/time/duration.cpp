/*
 * Prints a duration by splitting it into an integer and a fraction of the chosen unit, then
 * turning the fraction into digits and rounding them. Writing starts only after that, because
 * padding needs the final length and a carry can add a digit.
 */
#include "zel/base/time/duration.hpp"

#include "zel/base/fmt/num.hpp"
#include "zel/base/fmt/padding.hpp"

namespace zel::time {

fmt::Result debug_duration(const Duration* d, fmt::Formatter* f) {
    Str prefix = f->sign_plus() ? Str("+") : Str("");
    u64 integer;
    u32 fraction, divisor;
    Str suffix;
    usize suffix_chars;
    // The divisor is the place value of the first fractional digit: 1500000 ns gives integer 1,
    // fraction 500000 and divisor 100000, so the first digit is 5.
    if (d->secs > 0) {
        integer = d->secs, fraction = d->nanos, divisor = 100000000, suffix = "s", suffix_chars = 1;
    } else if (d->nanos >= 1000000) {
        integer = d->nanos / 1000000, fraction = d->nanos % 1000000, divisor = 100000, suffix = "ms", suffix_chars = 2;
    } else if (d->nanos >= 1000) {
        integer = d->nanos / 1000, fraction = d->nanos % 1000, divisor = 100, suffix = "\u00b5s", suffix_chars = 2;
    } else {
        integer = d->nanos, fraction = 0, divisor = 1, suffix = "ns", suffix_chars = 2;
    }

    u8 buf[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
    usize pos = 0;
    Option<u16> precision = f->precision();
    usize limit = precision.is_some() ? precision.value() : 9;
    // Stops early once the rest is zero, which leaves no trailing zeros when no precision is set.
    while (fraction > 0 && pos < limit && pos < 9) {
        buf[pos] = static_cast<u8>('0' + fraction / divisor);
        fraction %= divisor;
        divisor /= 10;
        ++pos;
    }
    // Digits cut off by the precision: round half to even.
    bool integer_overflow = false;
    if (fraction > 0) {
        // The divisor now belongs to the first dropped digit, so five of it is half a unit of the
        // last kept one. At precision 1, 1.25s is a tie and stays 1.2s, while 1.35s becomes 1.4s.
        u64 half = u64{5} * divisor;
        bool up;
        if (fraction < half) up = false;
        else if (fraction > half) up = true;
        else up = pos > 0 ? ((buf[pos - 1] - '0') & 1) != 0 : (integer & 1) != 0;
        if (up) {
            usize i = pos;
            bool carry = true;
            // A carry through every nine reaches the integer, but the unit stays: 999.6ms at
            // precision 0 prints as 1000ms.
            while (carry && i > 0) {
                --i;
                if (buf[i] < '9') {
                    ++buf[i];
                    carry = false;
                } else {
                    buf[i] = '0';
                }
            }
            if (carry) {
                if (integer == UINT64_MAX) integer_overflow = true;
                else ++integer;
            }
        }
    }
    // Buffer positions never filled still hold '0', so they can be printed as they are. Precision
    // 12 takes nine digits from the buffer and three zeros from the loop in write_text.
    usize end = precision.is_some() ? (precision.value() < 9 ? precision.value() : 9) : pos;
    usize frac_width = precision.is_some() ? precision.value() : pos;

    fmt::num::NumBuffer<20> digits_buf;
    // Rounding up from the largest u64 gives 2^64, which no u64 holds, hence the literal.
    Str digits = integer_overflow ? Str("18446744073709551616") : fmt::num::format_into_u64(integer, &digits_buf);

    // Everything but the trailing zeros beyond nine digits fits in here.
    auto write_text = [&](fmt::Formatter* out) -> fmt::Result {
        if (!prefix.is_empty() && is_err(out->write_str(prefix))) return fmt::ERR;
        if (is_err(out->write_str(digits))) return fmt::ERR;
        if (end > 0) {
            if (is_err(out->write_str("."))) return fmt::ERR;
            if (is_err(out->write_str(Str(buf, end)))) return fmt::ERR;
            for (usize i = end; i < frac_width; ++i)
                if (is_err(out->write_str("0"))) return fmt::ERR;
        }
        return out->write_str(suffix);
    };

    Option<u16> width = f->width();
    if (width.is_none()) return write_text(f);
    // Width counts characters, not bytes: the micro sign takes two bytes in UTF-8, so suffix.len
    // would be one too many.
    usize chars = prefix.len + suffix_chars + digits.len + (end > 0 ? 1 + frac_width : 0);
    if (width.value() <= chars) return write_text(f);
    fmt::padding::PostPadding post;
    if (is_err(fmt::padding::pre(f, static_cast<u16>(width.value() - chars), fmt::Alignment::Left, &post)))
        return fmt::ERR;
    if (is_err(write_text(f))) return fmt::ERR;
    return post.write(f);
}

fmt::Result display_try_from_float_secs_error(const TryFromFloatSecsError* e, fmt::Formatter* f) {
    return f->pad(e->kind == 0 ? Str("cannot convert float seconds to Duration: value is negative")
                               : Str("cannot convert float seconds to Duration: value is either too big or NaN"));
}

}  // namespace zel::time
