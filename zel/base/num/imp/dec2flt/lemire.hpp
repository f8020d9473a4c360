// The fast algorithm of the float parser (Eisel and Lemire): w * 10^q from
// one or two 64x128-bit products with a truncated power of five, when the
// truncation provably does not matter.
#pragma once

#include "zel/base/num/imp/dec2flt/float.hpp"
#include "zel/base/num/imp/dec2flt/table.hpp"

namespace zel::num::imp::dec2flt::lemire {

// floor(q * log2(10)) + 63, exact for |q| < 1650 (217706 = 65536 * log2(10)).
constexpr i32 power(i32 q) { return ((q * 217706) >> 16) + 63; }

struct Product {
    u64 lo, hi;
};

// w * 5^q to the precision wanted: the second product only when the first
// leaves the bits that decide unknown.
inline Product compute_product_approx(i64 q, u64 w, u32 precision) {
    u64 mask = precision < 64 ? ~u64{0} >> precision : ~u64{0};
    const u64* entry = table::POWER_OF_FIVE_128[q - table::SMALLEST_POWER_OF_FIVE];
    u128 first = static_cast<u128>(w) * entry[0];
    u64 lo = static_cast<u64>(first), hi = static_cast<u64>(first >> 64);
    if ((hi & mask) == mask) {
        u64 second_hi = static_cast<u64>((static_cast<u128>(w) * entry[1]) >> 64);
        lo += second_hi;
        if (second_hi > lo) ++hi;
    }
    return {lo, hi};
}

// The float nearest w * 10^q as biased significand and exponent; exponent
// -1 when undecided.
template <typename F> BiasedFp compute_float(i64 q, u64 w) {
    using R = RawFloat<F>;
    constexpr u32 MB = R::MANTISSA_EXPLICIT_BITS;
    constexpr BiasedFp ZERO{0, 0};
    constexpr BiasedFp INF{0, R::INFINITE_POWER};
    if (w == 0 || q < R::SMALLEST_POWER_OF_TEN) return ZERO;
    if (q > R::LARGEST_POWER_OF_TEN) return INF;
    i32 lz = __builtin_clzll(w);
    w <<= lz;
    Product p = compute_product_approx(q, w, MB + 3);
    // All ones below: the truncated table value may hide a carry, unless 5^q
    // is exact in 128 bits (q <= 55) or its reciprocal is rounded up.
    if (p.lo == ~u64{0} && !(q >= -27 && q <= 55)) return {0, -1};
    i32 upperbit = static_cast<i32>(p.hi >> 63);
    u64 mantissa = p.hi >> (upperbit + 64 - MB - 3);
    i32 power2 = power(static_cast<i32>(q)) + upperbit - lz - R::MINIMUM_EXPONENT;
    if (power2 <= 0) {
        // Subnormal: the shift loses bits, and the last one is rounded half
        // up. That is right unless the value is exactly halfway, which
        // needs 5^-q to divide w (q >= -27): only 16-bit subnormals get
        // there ("2.98023223876953125e-8" is half the smallest). A possible
        // tie, nothing set below the rounding bit, goes to the slow path.
        if (-power2 + 1 >= 64) return ZERO;
        u32 shift = static_cast<u32>(upperbit + 64 - static_cast<i32>(MB) - 3 + (1 - power2));
        mantissa >>= -power2 + 1;
        if ((mantissa & 1) != 0 && q >= -27 && (p.hi & ((u64{1} << shift) - 1)) == 0) return {0, -1};
        mantissa += mantissa & 1;
        mantissa >>= 1;
        power2 = mantissa >= (u64{1} << MB) ? 1 : 0;
        return {mantissa, power2};
    }
    // An exact tie (only possible for small |q|) rounds to even, not up.
    if (p.lo <= 1 && q >= R::MIN_EXPONENT_ROUND_TO_EVEN && q <= R::MAX_EXPONENT_ROUND_TO_EVEN &&
        (mantissa & 3) == 1 && (mantissa << (upperbit + 64 - MB - 3)) == p.hi)
        mantissa &= ~u64{1};
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (u64{2} << MB)) {
        mantissa = u64{1} << MB;
        ++power2;
    }
    mantissa &= ~(u64{1} << MB);
    if (power2 >= R::INFINITE_POWER) return INF;
    return {mantissa, power2};
}

}  // namespace zel::num::imp::dec2flt::lemire
