// Dragon4 over Big64x20. The value, its rounding distances and the scale are
// exact integers: value = mant / scale x 10^k, kept in [0.1, 1) by the
// choice of k, so each digit is the integer part of ten times the remainder
// (and r digits at once that of 10^r times it).
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"

#include <array>

#include "zel/base/num/imp/flt2dec/round_up.hpp"

namespace zel::num::imp::flt2dec::strategy::dragon {

using bignum::Big64x20;

namespace {

// 10^0 .. 10^19, the powers of ten in one digit.
constexpr std::array<u64, 20> POW10 = [] {
    std::array<u64, 20> p{};
    p[0] = 1;
    for (usize i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// 5^(2^b) for b = 3..8, computed once by the compiler: 5^8 and 5^16 fit a
// digit, the others take up to ten.
constexpr Big64x20 pow5_squared(unsigned b) {
    Big64x20 x = Big64x20::from_u64(5);
    for (unsigned i = 0; i < b; ++i) {
        Big64x20 y = x;
        x.mul_digits(y.digits());
    }
    return x;
}
constexpr Big64x20 POW5_POW2[6] = {pow5_squared(3), pow5_squared(4), pow5_squared(5),
                                   pow5_squared(6), pow5_squared(7), pow5_squared(8)};

// The decimal exponent k of mant x 2^exp (10^(k-1) <= v < 10^k) or one
// below it, from the bit length of mant - 1 (so that an exact power of two
// counts as its own length); 1292913986 is log10(2) x 2^32.
i16 estimate_scaling_factor(u64 mant, i16 exp) {
    i64 nbits = mant > 1 ? 64 - __builtin_clzll(mant - 1) : 0;
    return static_cast<i16>(((nbits + exp) * 1292913986) >> 32);
}

// The digit of x / scale (below 10) without a division: x is reduced in place.
u8 next_digit(Big64x20& x, const Big64x20& scale, const Big64x20& scale2, const Big64x20& scale4,
              const Big64x20& scale8) {
    u8 d = 0;
    if (x >= scale8) {
        x.sub(scale8);
        d += 8;
    }
    if (x >= scale4) {
        x.sub(scale4);
        d += 4;
    }
    if (x >= scale2) {
        x.sub(scale2);
        d += 2;
    }
    if (x >= scale) {
        x.sub(scale);
        d += 1;
    }
    return d;
}

// 128 bits of x from bit `shift` up.
u128 bits_from(const Big64x20& x, usize shift) {
    Slice<const u64> d = x.digits();
    usize w = shift / 64, b = shift % 64;
    auto at = [&](usize i) -> u64 { return i < d.len ? d[i] : 0; };
    u128 lo = at(w), mid = at(w + 1), hi = at(w + 2);
    u128 v = (lo >> b) | (mid << (64 - b));
    if (b == 0) v = lo | (mid << 64);
    else v |= hi << (128 - b);
    return v;
}

// x / scale, leaving the remainder in x, for a quotient below 2^64: estimated
// from the top 64 bits of the scale (plus one, so never too large), then
// corrected by the few scales it may lack.
u64 div_rem_by(Big64x20& x, const Big64x20& scale) {
    usize b = scale.bit_length();
    if (b <= 64) {
        u64 rem = x.div_rem_small(scale.digits()[0]);
        u64 q = x.digits()[0];
        x = Big64x20::from_u64(rem);
        return q;
    }
    usize shift = b - 64;
    u64 top = static_cast<u64>(bits_from(scale, shift));
    u128 num = bits_from(x, shift);
    u64 q = static_cast<u64>(num / (static_cast<u128>(top) + 1));
    Big64x20 t = scale;
    t.mul_small(q);
    x.sub(t);
    while (x >= scale) {
        x.sub(scale);
        ++q;
    }
    return q;
}

}  // namespace

Big64x20& mul_pow10(Big64x20& x, usize n) {
    if (n < 8) return x.mul_small(POW10[n]);
    if (ZEL_UNLIKELY(n >= 512)) panicking::panic("assertion failed: n < 512", ZEL_HERE());
    x.mul_small(POW10[n & 7] >> (n & 7));  // 5^(n mod 8)
    for (unsigned b = 3; b <= 8; ++b)
        if (n & (usize{1} << b)) x.mul_digits(POW5_POW2[b - 3].digits());
    return x.mul_pow2(n);
}

Digits format_shortest(const decoder::Decoded& d, BytesMut buf) {
    if (ZEL_UNLIKELY(d.mant == 0 || d.minus == 0 || d.plus == 0))
        panicking::panic("assertion failed: d.mant > 0 && d.minus > 0 && d.plus > 0", ZEL_HERE());
    if (ZEL_UNLIKELY(d.mant < d.minus)) panicking::panic("assertion failed: d.mant >= d.minus", ZEL_HERE());
    u64 upper;
    if (ZEL_UNLIKELY(__builtin_add_overflow(d.mant, d.plus, &upper)))
        panicking::panic("assertion failed: d.mant.checked_add(d.plus).is_some()", ZEL_HERE());
    if (ZEL_UNLIKELY(buf.len < MAX_SIG_DIGITS))
        panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS", ZEL_HERE());

    // Whether the upper end itself may be reached: mant + plus >= scale
    // (inclusive) or > scale.
    auto beyond = [&](std::strong_ordering c) { return d.inclusive ? c >= 0 : c > 0; };

    i16 k = estimate_scaling_factor(upper, d.exp);
    Big64x20 mant = Big64x20::from_u64(d.mant), minus = Big64x20::from_u64(d.minus), plus = Big64x20::from_u64(d.plus),
             scale = Big64x20::from_u64(1);
    if (d.exp < 0) {
        scale.mul_pow2(static_cast<usize>(-d.exp));
    } else {
        mant.mul_pow2(static_cast<usize>(d.exp));
        minus.mul_pow2(static_cast<usize>(d.exp));
        plus.mul_pow2(static_cast<usize>(d.exp));
    }
    if (k >= 0) {
        mul_pow10(scale, static_cast<usize>(k));
    } else {
        mul_pow10(mant, static_cast<usize>(-k));
        mul_pow10(minus, static_cast<usize>(-k));
        mul_pow10(plus, static_cast<usize>(-k));
    }
    // The estimate may be one too small: then the upper end reaches 1.
    {
        Big64x20 top = mant;
        top.add(plus);
        if (beyond(top <=> scale)) {
            scale.mul_small(10);
            ++k;
        }
    }

    Big64x20 scale2 = scale, scale4, scale8;
    scale2.mul_pow2(1);
    scale4 = scale2;
    scale4.mul_pow2(1);
    scale8 = scale4;
    scale8.mul_pow2(1);

    usize i = 0;
    bool down, up;
    for (;;) {
        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
        u8 digit = next_digit(mant, scale, scale2, scale4, scale8);
        buf[i++] = static_cast<u8>('0' + digit);
        // Stop when the digits so far, or they plus one unit, lie inside.
        std::strong_ordering lo = mant <=> minus;
        down = d.inclusive ? lo <= 0 : lo < 0;
        Big64x20 top = mant;
        top.add(plus);
        up = beyond(top <=> scale);
        if (down || up) break;
        if (ZEL_UNLIKELY(i >= buf.len)) panicking::panic("assertion failed: i < buf.len()", ZEL_HERE());
    }

    // Round up when only that stays inside, or when both do and the value
    // is at least half way (a tie takes the upper candidate).
    if (up) {
        bool round = !down;
        if (!round) {
            Big64x20 twice = mant;
            twice.mul_pow2(1);
            round = twice >= scale;
        }
        if (round) {
            // Cannot carry out of the digits: the upper end stayed below 1.
            if (round_up(BytesMut(buf.ptr, i)).is_some()) ++k;
        }
    }
    return {i, k};
}

Digits format_exact(const decoder::Decoded& d, BytesMut buf, i16 limit) {
    if (ZEL_UNLIKELY(d.mant == 0)) panicking::panic("assertion failed: d.mant > 0", ZEL_HERE());
    if (ZEL_UNLIKELY(buf.len == 0)) panicking::panic("assertion failed: !buf.is_empty()", ZEL_HERE());

    i16 k = estimate_scaling_factor(d.mant, d.exp);
    // The true exponent is k or k + 1: below the limit even then, the value
    // is under a tenth of the limit's unit and nothing rounds up to it, so
    // no digit comes out and no big integer is needed.
    if (k + 1 < limit) return {0, static_cast<i16>(k + 1)};
    Big64x20 mant = Big64x20::from_u64(d.mant), scale = Big64x20::from_u64(1);
    if (d.exp < 0) scale.mul_pow2(static_cast<usize>(-d.exp));
    else mant.mul_pow2(static_cast<usize>(d.exp));
    if (k >= 0) mul_pow10(scale, static_cast<usize>(k));
    else mul_pow10(mant, static_cast<usize>(-k));
    if (mant >= scale) {
        scale.mul_small(10);
        ++k;
    }

    // Only the digits down to the limit are produced, so that rounding
    // happens once, at the right place. None at all when the value lies
    // below it; the rounding below may still bring one.
    usize len;
    if (k < limit) len = 0;
    else if (static_cast<usize>(k - limit) < buf.len) len = static_cast<usize>(k - limit);
    else len = buf.len;

    // Up to 19 digits at a time: the quotient of mant x 10^r by the scale
    // is below 10^r, one 64-bit number.
    for (usize i = 0; i < len;) {
        if (mant.is_zero()) {
            // Exactly reached: the rest are zeros and nothing rounds.
            for (usize j = i; j < len; ++j) buf[j] = '0';
            return {len, k};
        }
        usize r = len - i < 19 ? len - i : 19;
        mant.mul_small(POW10[r]);
        u64 q = div_rem_by(mant, scale);
        for (usize j = r; j > 0; --j) {
            buf[i + j - 1] = static_cast<u8>('0' + q % 10);
            q /= 10;
        }
        i += r;
    }

    // The remainder against half a unit of the last digit: above rounds up,
    // exactly half rounds to even (down when there is no digit yet).
    mant.mul_small(10);
    Big64x20 half = scale;
    half.mul_small(5);
    std::strong_ordering order = mant <=> half;
    if (order > 0 || (order == 0 && len > 0 && ((buf[len - 1] - '0') & 1) != 0)) {
        Option<u8> extra = round_up(BytesMut(buf.ptr, len));
        if (extra.is_some()) {
            // All nines became 1000...: one place up, and one more digit
            // when the limit and the buffer leave room for it.
            ++k;
            if (k > limit && len < buf.len) buf[len++] = extra.value();
        }
    }
    return {len, k};
}

}  // namespace zel::num::imp::flt2dec::strategy::dragon
