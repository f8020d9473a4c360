// What the float parser needs to know about each binary float type.
#pragma once

#include <bit>

#include "zel/base/core/types.hpp"
#include "zel/base/num/f16.hpp"

namespace zel::num::imp::dec2flt {

template <typename F> struct RawFloat;

template <> struct RawFloat<double> {
    using Bits = u64;
    static constexpr u32 MANTISSA_EXPLICIT_BITS = 52;
    static constexpr i32 MINIMUM_EXPONENT = -1023;
    static constexpr i32 INFINITE_POWER = 0x7ff;
    static constexpr u32 SIGN_INDEX = 63;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -342;
    static constexpr i64 LARGEST_POWER_OF_TEN = 308;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -4;
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 23;
    static constexpr Bits QUIET_NAN = 0x7ff8000000000000;
    // Exact: an integer up to 2^53, a power of ten up to 10^22, one rounding.
    using Arith = double;
    static constexpr double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr double from_arith(double v) { return v; }
    static constexpr Bits to_bits(double v) { return std::bit_cast<Bits>(v); }
    static constexpr double from_bits(Bits b) { return std::bit_cast<double>(b); }
};

template <> struct RawFloat<float> {
    using Bits = u32;
    static constexpr u32 MANTISSA_EXPLICIT_BITS = 23;
    static constexpr i32 MINIMUM_EXPONENT = -127;
    static constexpr i32 INFINITE_POWER = 0xff;
    static constexpr u32 SIGN_INDEX = 31;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -65;
    static constexpr i64 LARGEST_POWER_OF_TEN = 38;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -17;
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 10;
    static constexpr Bits QUIET_NAN = 0x7fc00000;
    using Arith = float;
    static constexpr float POW10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static constexpr float from_arith(float v) { return v; }
    static constexpr Bits to_bits(float v) { return std::bit_cast<Bits>(v); }
    static constexpr float from_bits(Bits b) { return std::bit_cast<float>(b); }
};

// The 16-bit type computes its fast path in f32 and rounds once at the end:
// f32's 24 bits are at least twice 11 + 2, so rounding a product or
// quotient first to f32 and then to f16 gives the correctly rounded f16.
template <> struct RawFloat<f16> {
    using Bits = u16;
    static constexpr u32 MANTISSA_EXPLICIT_BITS = 10;
    static constexpr i32 MINIMUM_EXPONENT = -15;
    static constexpr i32 INFINITE_POWER = 0x1f;
    static constexpr u32 SIGN_INDEX = 15;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -4;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 4;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 7;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -27;
    static constexpr i64 LARGEST_POWER_OF_TEN = 4;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -22;
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 5;
    static constexpr Bits QUIET_NAN = 0x7e00;
    using Arith = float;
    static constexpr float POW10[5] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f};
    static constexpr f16 from_arith(float v) { return static_cast<f16>(v); }
    static constexpr Bits to_bits(f16 v) { return std::bit_cast<Bits>(v); }
    static constexpr f16 from_bits(Bits b) { return std::bit_cast<f16>(b); }
};

// The disguised fast path's integer powers of ten.
inline constexpr u64 INT_POW10[16] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000};

// A float as significand bits (without the hidden bit) and biased exponent;
// a negative exponent means the fast algorithm could not decide.
struct BiasedFp {
    u64 f;
    i32 e;
    constexpr bool operator==(const BiasedFp&) const = default;
};

template <typename F> constexpr F biased_to_float(BiasedFp fp) {
    using R = RawFloat<F>;
    auto bits = static_cast<typename R::Bits>(fp.f | (static_cast<u64>(fp.e) << R::MANTISSA_EXPLICIT_BITS));
    return R::from_bits(bits);
}

}  // namespace zel::num::imp::dec2flt
