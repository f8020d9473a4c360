/*
 * Turns a digit string and its decimal exponent into a short list of parts, after a shared check
 * that panics on unusable input. Each layout fills the caller's array from the front and returns
 * just the entries it wrote. The requested precision only pads with zeros: no digit is dropped or
 * rounded here, so that must happen before the call.
 */
#include "zel/base/num/imp/flt2dec/layout.hpp"

#include "zel/base/panicking.hpp"

namespace zel::num::imp::flt2dec {

using ::zel::num::imp::fmt::Part;

namespace {

void check_digits(Bytes buf, Slice<Part> parts, usize min_parts) {
    if (ZEL_UNLIKELY(buf.len == 0)) panicking::panic("assertion failed: !buf.is_empty()", ZEL_HERE());
    if (ZEL_UNLIKELY(buf[0] <= '0')) panicking::panic("assertion failed: buf[0] > b'0'", ZEL_HERE());
    if (ZEL_UNLIKELY(parts.len < min_parts)) {
        // The two callers pass 4 or 6, which selects the message.
        if (min_parts == 4) panicking::panic("assertion failed: parts.len() >= 4", ZEL_HERE());
        panicking::panic("assertion failed: parts.len() >= 6", ZEL_HERE());
    }
}

}  // namespace

Slice<const Part> digits_to_dec_str(Bytes buf, i16 exp, usize frac_digits, Slice<Part> parts) {
    check_digits(buf, parts, 4);
    Part* p = parts.ptr;
    usize n = buf.len;
    if (exp <= 0) {
        // 0.000ddd: the point comes before every digit.
        usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
        p[0] = Part::text("0.");
        p[1] = Part::zero(minus_exp);
        p[2] = Part::text(Str(buf.ptr, n));
        // The fraction already has minus_exp + n digits. Testing against n first keeps the
        // unsigned subtraction from wrapping. Digits "12", exp -1 and frac_digits 5 give 5 - 2 - 1
        // = 2 zeros: 0.01200.
        if (frac_digits > n && frac_digits - n > minus_exp) {
            p[3] = Part::zero(frac_digits - n - minus_exp);
            return Slice<const Part>(p, 4);
        }
        return Slice<const Part>(p, 3);
    }
    usize e = static_cast<usize>(exp);
    if (e < n) {
        // ddd.ddd: the point lies inside the digits.
        p[0] = Part::text(Str(buf.ptr, e));
        p[1] = Part::text(".");
        p[2] = Part::text(Str(buf.ptr + e, n - e));
        if (frac_digits > n - e) {
            p[3] = Part::zero(frac_digits - (n - e));
            return Slice<const Part>(p, 4);
        }
        return Slice<const Part>(p, 3);
    }
    // ddd000[.000]: the point lies after every digit.
    p[0] = Part::text(Str(buf.ptr, n));
    // With e == n this run has length zero but still takes its entry.
    p[1] = Part::zero(e - n);
    if (frac_digits > 0) {
        p[2] = Part::text(".");
        p[3] = Part::zero(frac_digits);
        return Slice<const Part>(p, 4);
    }
    return Slice<const Part>(p, 2);
}

Slice<const Part> digits_to_exp_str(Bytes buf, i16 exp, usize min_ndigits, bool upper, Slice<Part> parts) {
    check_digits(buf, parts, 6);
    Part* p = parts.ptr;
    usize n = buf.len;
    usize at = 0;
    p[at++] = Part::text(Str(buf.ptr, 1));
    if (n > 1 || min_ndigits > 1) {
        p[at++] = Part::text(".");
        // Empty when n is 1 and only padding follows: "5" with min_ndigits 3 becomes 5.00.
        p[at++] = Part::text(Str(buf.ptr + 1, n - 1));
        if (min_ndigits > n) p[at++] = Part::zero(min_ndigits - n);
    }
    // The shown exponent is one less: 0.d x 10^k is d. x 10^(k-1).
    i32 e = static_cast<i32>(exp) - 1;
    if (e < 0) {
        p[at++] = Part::text(upper ? "E-" : "e-");
        // Negated as i32, so even exp -32768 gives 32769, which fits u16.
        p[at++] = Part::number(static_cast<u16>(-e));
    } else {
        p[at++] = Part::text(upper ? "E" : "e");
        p[at++] = Part::number(static_cast<u16>(e));
    }
    return Slice<const Part>(p, at);
}

}  // namespace zel::num::imp::flt2dec
