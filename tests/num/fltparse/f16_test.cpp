// The 16-bit float type: its bits, and the compiler's conversions agreeing
// with the binary16 layout on every pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "zel/base/num/f16.hpp"

using namespace zel;

namespace {

// binary16 decoded by hand: sign, 5-bit exponent, 10-bit fraction.
double decode(u16 b) {
    int e = (b >> 10) & 0x1f;
    int m = b & 0x3ff;
    double mag;
    if (e == 0x1f) mag = m ? NAN : INFINITY;
    else if (e == 0) mag = std::ldexp(m, -24);
    else mag = std::ldexp(m | 0x400, e - 25);
    return (b & 0x8000) ? -mag : mag;
}

TEST(F16, BitsRoundTripAndWidenEveryPattern) {
    for (u32 i = 0; i <= 0xffff; ++i) {
        u16 b = static_cast<u16>(i);
        f16 v = num::f16_from_bits(b);
        ASSERT_EQ(num::f16_to_bits(v), b);
        u16 raw;
        std::memcpy(&raw, &v, 2);
        ASSERT_EQ(raw, b);
        double want = decode(b);
        float got = num::f16_to_f32(v);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << std::hex << i;
        } else {
            ASSERT_EQ(static_cast<double>(got), want) << std::hex << i;
            ASSERT_EQ(std::signbit(got), (b & 0x8000) != 0) << std::hex << i;
            // Narrowing back is exact for a value the type holds.
            ASSERT_EQ(num::f16_to_bits(static_cast<f16>(got)), b) << std::hex << i;
        }
    }
}

TEST(F16, KnownPatternsAndConstants) {
    static_assert(num::f16_to_bits(num::f16_from_bits(0x3c00)) == 0x3c00);
    struct Case { float value; u16 bits; } cases[] = {
        {1.0f, 0x3c00}, {-2.0f, 0xc000}, {65504.0f, 0x7bff}, {0.5f, 0x3800},
        {0x1p-24f, 0x0001}, {0x1p-14f, 0x0400}, {65520.0f, 0x7c00},  // rounds to infinity
        {0x1p-25f, 0x0000},  // the tie below the least subnormal goes to even, zero
    };
    for (auto c : cases) EXPECT_EQ(num::f16_to_bits(static_cast<f16>(c.value)), c.bits) << c.value;
    EXPECT_EQ(num::F16_SIGN_MASK | num::F16_EXPONENT_MASK | num::F16_MANTISSA_MASK, 0xffff);
    EXPECT_EQ(num::F16_EXPONENT_MASK >> num::F16_MANTISSA_BITS, (1 << num::F16_EXPONENT_BITS) - 1);
}

}  // namespace
