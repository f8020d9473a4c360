#include "zel/base/fmt/float.hpp"

#include "zel/base/fmt/parts.hpp"
#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/digits.hpp"
#include "zel/base/num/imp/flt2dec/layout.hpp"
#include "zel/base/num/imp/flt2dec/strategy/grisu.hpp"
#include "zel/base/panicking.hpp"

namespace zel::fmt::float_ {

namespace {

using ::zel::num::imp::fmt::Formatted;
using ::zel::num::imp::fmt::Part;
namespace flt2dec = ::zel::num::imp::flt2dec;

// ---------------------------------------------------------------- digits
using Decoded = flt2dec::decoder::SignedDecoded;
using Kind = flt2dec::decoder::FullDecoded::Kind;
using flt2dec::Digits;

Decoded decode_value(double v) { return flt2dec::decoder::decode(v); }
Decoded decode_value(float v) { return flt2dec::decoder::decode(v); }
Decoded decode_value(f16 v) { return flt2dec::decoder::decode_f16_bits(::zel::num::f16_to_bits(v)); }

Digits shortest(const Decoded& d, BytesMut buf) {
    return flt2dec::strategy::grisu::format_shortest(d.full.finite, buf);
}
Digits exact(const Decoded& d, BytesMut buf, i16 limit) {
    return flt2dec::strategy::grisu::format_exact(d.full.finite, buf, limit);
}

// The exact mode's buffer: enough for every exponent a 64-bit float
// decodes to.
constexpr usize EXACT_BUF = 1024;
using flt2dec::MAX_SIG_DIGITS;

// ---------------------------------------------------------------- layout
Str sign_of(const Decoded& d, bool sign_plus) {
    if (d.full.kind == Kind::Nan) return Str();
    if (d.negative) return Str("-");
    return sign_plus ? Str("+") : Str();
}

// Writes the result. Without a width there is nothing to pad: a result of
// ordinary length goes to the sink in one piece, a longer one part by part.
Result emit(Formatter* f, const Formatted& out) {
    if (f->options.width != 0) return f->pad_formatted_parts(&out);
    u8 text[128];
    Option<usize> n = out.write(Slice<u8>(text, sizeof text));
    if (n.is_some()) return f->write_str(Str(text, n.value()));
    return f->write_formatted_parts(&out);
}

// NaN and infinity in every mode; true when the value was one of them.
bool special(const Decoded& d, Part* parts, Slice<const Part>* out) {
    if (d.full.kind == Kind::Nan) parts[0] = Part::text("NaN");
    else if (d.full.kind == Kind::Infinite) parts[0] = Part::text("inf");
    else return false;
    *out = Slice<const Part>(parts, 1);
    return true;
}

// Zero, or a value that rounds to zero, in decimal: "0." and the fraction
// digits' zeros, or "0" without them.
Slice<const Part> decimal_zero(Part* parts, usize frac_digits) {
    if (frac_digits == 0) {
        parts[0] = Part::text("0");
        return Slice<const Part>(parts, 1);
    }
    parts[0] = Part::text("0.");
    parts[1] = Part::zero(frac_digits);
    return Slice<const Part>(parts, 2);
}

// The commonest result, unpadded shortest digits near the point, written
// straight into text: the same characters as digits_to_dec_str's parts,
// with fixed-size copies over a run of zeros instead of a walk over parts.
// 0 when the layout does not fit (the parts then take over).
constexpr usize PLAIN_CAP = 96;
constexpr i32 PLAIN_MAX_SHIFT = 24;
constexpr usize PLAIN_MAX_FRAC = 16;

usize plain_dec_str(u8* text, Str sign, const u8* d, usize n, i16 exp, usize frac) {
    static_assert(MAX_SIG_DIGITS == 17 && 1 + 2 + PLAIN_MAX_SHIFT + 17 + 17 <= PLAIN_CAP);
    i32 k = exp;
    if (k < -PLAIN_MAX_SHIFT || k > PLAIN_MAX_SHIFT || frac > PLAIN_MAX_FRAC) return 0;
    __builtin_memset(text, '0', PLAIN_CAP);
    usize s = sign.len;
    if (s != 0) text[0] = sign[0];
    if (k <= 0) {
        // 0.000ddd, then zeros up to frac fraction digits.
        usize at = s + 2 + static_cast<usize>(-k);
        text[s + 1] = '.';
        __builtin_memcpy(text + at, d, 17);
        __builtin_memset(text + at + n, '0', 17);
        usize shown = static_cast<usize>(-k) + n;
        return s + 2 + (frac > shown ? frac : shown);
    }
    usize e = static_cast<usize>(k);
    if (e < n) {
        // ddd.ddd: the digits one place to the right, then the first e back.
        __builtin_memcpy(text + s + 1, d, 17);
        for (usize i = 0; i < e; ++i) text[s + i] = text[s + 1 + i];
        text[s + e] = '.';
        __builtin_memset(text + s + 1 + n, '0', 17);
        usize shown = n - e;
        return s + e + 1 + (frac > shown ? frac : shown);
    }
    // ddd000, and ".000" when fraction digits are asked for.
    __builtin_memcpy(text + s, d, 17);
    __builtin_memset(text + s + n, '0', 17);
    if (frac == 0) return s + e;
    text[s + e] = '.';
    return s + e + 1 + frac;
}

// Shortest digits in exponential form, unpadded, as digits_to_exp_str
// with no minimum lays them out: d[.ddd]e[-]x. Always fits: at most 17
// digits and a three-digit exponent.
usize plain_exp_str(u8* text, Str sign, const u8* d, usize n, i16 exp, bool upper) {
    usize at = sign.len;
    if (at != 0) text[0] = sign[0];
    text[at] = d[0];
    if (n > 1) {
        // The digits after the first, moved behind the point.
        __builtin_memcpy(text + at + 1, d, 17);
        text[at + 1] = '.';
        at += n + 1;
    } else {
        at += 1;
    }
    text[at++] = upper ? 'E' : 'e';
    i32 e = static_cast<i32>(exp) - 1;
    if (e < 0) {
        text[at++] = '-';
        e = -e;
    }
    // The exponent as the layout's Num part renders it.
    return at + Part::number(static_cast<u16>(e)).write(Slice<u8>(text + at, 5)).value();
}

Result decimal_shortest(Formatter* f, const Decoded& d, bool sign_plus, usize frac_digits) {
    Part parts[4];
    u8 buf[MAX_SIG_DIGITS];
    Slice<const Part> ps;
    if (special(d, parts, &ps)) {
    } else if (d.full.kind == Kind::Zero) {
        ps = decimal_zero(parts, frac_digits);
    } else {
        Digits g = shortest(d, BytesMut(buf, sizeof buf));
        if (f->options.width == 0) {
            u8 text[PLAIN_CAP];
            usize n = plain_dec_str(text, sign_of(d, sign_plus), buf, g.len, g.exp, frac_digits);
            if (n != 0) return f->write_str(Str(text, n));
        }
        ps = flt2dec::digits_to_dec_str(Bytes(buf, g.len), g.exp, frac_digits, Slice<Part>(parts, 4));
    }
    return emit(f, Formatted{sign_of(d, sign_plus), ps});
}

Result decimal_exact(Formatter* f, const Decoded& d, bool sign_plus, usize frac_digits) {
    Part parts[4];
    u8 buf[EXACT_BUF];
    Slice<const Part> ps;
    bool zero = d.full.kind == Kind::Zero;
    if (special(d, parts, &ps)) {
    } else if (!zero) {
        usize maxlen = flt2dec::estimate_max_buf_len(d.full.finite.exp);
        if (ZEL_UNLIKELY(maxlen > sizeof buf)) panicking::panic("assertion failed: buf.len() >= maxlen", ZEL_HERE());
        // The last decimal position asked for; past 32767 fraction digits
        // the lowest position a 16-bit exponent can name (no float has
        // digits that far down).
        i16 limit = frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : static_cast<i16>(-32768);
        Digits g = exact(d, BytesMut(buf, maxlen), limit);
        // Nothing reached the requested position, not even by rounding up:
        // the value shows as zero.
        if (g.exp <= limit) zero = true;
        else ps = flt2dec::digits_to_dec_str(Bytes(buf, g.len), g.exp, frac_digits, Slice<Part>(parts, 4));
    }
    if (zero) ps = decimal_zero(parts, frac_digits);
    return emit(f, Formatted{sign_of(d, sign_plus), ps});
}

Result exponential_shortest(Formatter* f, const Decoded& d, bool sign_plus, bool upper) {
    Part parts[6];
    u8 buf[MAX_SIG_DIGITS];
    Slice<const Part> ps;
    if (special(d, parts, &ps)) {
    } else if (d.full.kind == Kind::Zero) {
        parts[0] = Part::text(upper ? "0E0" : "0e0");
        ps = Slice<const Part>(parts, 1);
    } else {
        Digits g = shortest(d, BytesMut(buf, sizeof buf));
        if (f->options.width == 0) {
            u8 text[PLAIN_CAP];
            usize n = plain_exp_str(text, sign_of(d, sign_plus), buf, g.len, g.exp, upper);
            return f->write_str(Str(text, n));
        }
        ps = flt2dec::digits_to_exp_str(Bytes(buf, g.len), g.exp, 0, upper, Slice<Part>(parts, 6));
    }
    return emit(f, Formatted{sign_of(d, sign_plus), ps});
}

// `precision` digits after the first: precision + 1 significant digits.
Result exponential_exact(Formatter* f, const Decoded& d, bool sign_plus, usize precision, bool upper) {
    Part parts[6];
    u8 buf[EXACT_BUF];
    Slice<const Part> ps;
    if (special(d, parts, &ps)) {
    } else if (d.full.kind == Kind::Zero) {
        if (precision > 0) {
            parts[0] = Part::text("0.");
            parts[1] = Part::zero(precision);
            parts[2] = Part::text(upper ? "E0" : "e0");
            ps = Slice<const Part>(parts, 3);
        } else {
            parts[0] = Part::text(upper ? "0E0" : "0e0");
            ps = Slice<const Part>(parts, 1);
        }
    } else {
        usize ndigits = precision == static_cast<usize>(-1) ? precision : precision + 1;
        usize maxlen = flt2dec::estimate_max_buf_len(d.full.finite.exp);
        if (ZEL_UNLIKELY(maxlen > sizeof buf)) panicking::panic("assertion failed: buf.len() >= maxlen", ZEL_HERE());
        // Digits past what the value carries are zeros: generate at most
        // maxlen of them and let the layout append the rest.
        usize trunc = ndigits < maxlen ? ndigits : maxlen;
        Digits g = exact(d, BytesMut(buf, trunc), static_cast<i16>(-32768));
        ps = flt2dec::digits_to_exp_str(Bytes(buf, g.len), g.exp, ndigits, upper, Slice<Part>(parts, 6));
    }
    return emit(f, Formatted{sign_of(d, sign_plus), ps});
}

// ---------------------------------------------------------------- traits
template <typename T> Result display(const T* v, Formatter* f) {
    Decoded d = decode_value(*v);
    Option<u16> p = f->precision();
    if (p.is_some()) return decimal_exact(f, d, f->sign_plus(), p.value());
    return decimal_shortest(f, d, f->sign_plus(), 0);
}

// Debug switches to exponential form for magnitudes from 1e16 up and for
// non-zero ones below 1e-4, both bounds rounded to the type (NaN compares
// false and stays decimal).
bool debug_uses_exp(double v) {
    double a = __builtin_fabs(v);
    return a >= 1e16 || (a != 0 && a < 1e-4);
}
bool debug_uses_exp(float v) {
    float a = __builtin_fabsf(v);
    return a >= 1e16f || (a != 0 && a < 1e-4f);
}
// A 16-bit float reaches 1e16 only as infinity (which prints "inf" either
// way); 0x068e is the 16-bit value nearest 1e-4. Compared by bits, with no
// 16-bit arithmetic.
bool debug_uses_exp(f16 v) {
    u16 a = static_cast<u16>(::zel::num::f16_to_bits(v) & 0x7fff);
    return a == 0x7c00 || (a != 0 && a < 0x068e);
}

template <typename T> Result debug(const T* v, Formatter* f) {
    Decoded d = decode_value(*v);
    Option<u16> p = f->precision();
    if (p.is_some()) return decimal_exact(f, d, f->sign_plus(), p.value());
    if (debug_uses_exp(*v)) return exponential_shortest(f, d, f->sign_plus(), false);
    return decimal_shortest(f, d, f->sign_plus(), 1);
}

template <typename T> Result exponential(const T* v, Formatter* f, bool upper) {
    Decoded d = decode_value(*v);
    Option<u16> p = f->precision();
    if (p.is_some()) return exponential_exact(f, d, f->sign_plus(), p.value(), upper);
    return exponential_shortest(f, d, f->sign_plus(), upper);
}

}  // namespace

#define ZEL_FLOAT_ENTRY_POINTS(C)                                                                             \
    Result float_to_decimal_common_shortest(Formatter* fmt, const C* num, bool sign_plus, usize m) {          \
        return decimal_shortest(fmt, decode_value(*num), sign_plus, m);                                       \
    }                                                                                                         \
    Result float_to_decimal_common_exact(Formatter* fmt, const C* num, bool sign_plus, usize p) {             \
        return decimal_exact(fmt, decode_value(*num), sign_plus, p);                                          \
    }                                                                                                         \
    Result float_to_exponential_common_shortest(Formatter* fmt, const C* num, bool sign_plus, bool u) {       \
        return exponential_shortest(fmt, decode_value(*num), sign_plus, u);                                   \
    }                                                                                                         \
    Result float_to_exponential_common_exact(Formatter* fmt, const C* num, bool sign_plus, usize p, bool u) { \
        return exponential_exact(fmt, decode_value(*num), sign_plus, p, u);                                   \
    }

ZEL_FLOAT_ENTRY_POINTS(f16)
ZEL_FLOAT_ENTRY_POINTS(float)
ZEL_FLOAT_ENTRY_POINTS(double)
#undef ZEL_FLOAT_ENTRY_POINTS

Result display_f16(const f16* v, Formatter* f) { return display(v, f); }
Result debug_f16(const f16* v, Formatter* f) { return debug(v, f); }
Result lower_exp_f16(const f16* v, Formatter* f) { return exponential(v, f, false); }
Result upper_exp_f16(const f16* v, Formatter* f) { return exponential(v, f, true); }
Result display_f32(const float* v, Formatter* f) { return display(v, f); }
Result debug_f32(const float* v, Formatter* f) { return debug(v, f); }
Result lower_exp_f32(const float* v, Formatter* f) { return exponential(v, f, false); }
Result upper_exp_f32(const float* v, Formatter* f) { return exponential(v, f, true); }
Result display_f64(const double* v, Formatter* f) { return display(v, f); }
Result debug_f64(const double* v, Formatter* f) { return debug(v, f); }
Result lower_exp_f64(const double* v, Formatter* f) { return exponential(v, f, false); }
Result upper_exp_f64(const double* v, Formatter* f) { return exponential(v, f, true); }

}  // namespace zel::fmt::float_
