// Binary floats taken apart for digit generation: the significand scaled so
// that the half-way points to both neighbours are integers, the distances to
// them, and the binary exponent of that unit.
#pragma once

#include <bit>

#include "zel/base/core/types.hpp"
#include "zel/base/num/f16.hpp"

namespace zel::num::imp::flt2dec::decoder {

// A finite non-zero value: (mant - minus) .. (mant + plus), times 2^exp, is
// the range that reads back as the value; its ends belong to it when
// inclusive (the stored significand is even, so ties round to it).
struct Decoded {
    u64 mant;
    u64 minus;
    u64 plus;
    i16 exp;
    bool inclusive;

    constexpr bool operator==(const Decoded&) const = default;
};

struct FullDecoded {
    enum class Kind : u8 { Nan, Infinite, Zero, Finite };
    Kind kind;
    Decoded finite;  // Finite only

    constexpr bool operator==(const FullDecoded&) const = default;
};

struct SignedDecoded {
    bool negative;  // the sign bit (NaN included)
    FullDecoded full;
};

// One rule for every width: MANT_BITS stored fraction bits, BIAS the
// exponent bias.
template <unsigned MANT_BITS, unsigned EXP_BITS, int BIAS> constexpr SignedDecoded decode_bits(u64 bits) {
    constexpr u64 FRAC_MASK = (u64{1} << MANT_BITS) - 1;
    constexpr u64 EXP_MAX = (u64{1} << EXP_BITS) - 1;
    constexpr u64 HIDDEN = u64{1} << MANT_BITS;
    bool negative = ((bits >> (MANT_BITS + EXP_BITS)) & 1) != 0;
    u64 e = (bits >> MANT_BITS) & EXP_MAX;
    u64 frac = bits & FRAC_MASK;
    using K = FullDecoded::Kind;
    if (e == EXP_MAX) return {negative, {frac == 0 ? K::Infinite : K::Nan, {}}};
    if (e == 0) {
        if (frac == 0) return {negative, {K::Zero, {}}};
        // Subnormal: the neighbours are one stored unit away on both sides.
        return {negative,
                {K::Finite, {frac << 1, 1, 1, static_cast<i16>(-BIAS - static_cast<int>(MANT_BITS)), (frac & 1) == 0}}};
    }
    u64 m = frac | HIDDEN;
    bool even = (m & 1) == 0;
    int ex = static_cast<int>(e) - BIAS - static_cast<int>(MANT_BITS);
    if (m == HIDDEN) {
        // A power of two: the gap below is half the gap above.
        return {negative, {K::Finite, {m << 2, 1, 2, static_cast<i16>(ex - 2), even}}};
    }
    return {negative, {K::Finite, {m << 1, 1, 1, static_cast<i16>(ex - 1), even}}};
}

constexpr SignedDecoded decode(double v) { return decode_bits<52, 11, 1023>(std::bit_cast<u64>(v)); }
constexpr SignedDecoded decode(float v) { return decode_bits<23, 8, 127>(std::bit_cast<u32>(v)); }
// The 16-bit format by its bits, and by value.
constexpr SignedDecoded decode_f16_bits(u16 bits) {
    return decode_bits<F16_MANTISSA_BITS, F16_EXPONENT_BITS, F16_EXPONENT_BIAS>(bits);
}
constexpr SignedDecoded decode(f16 v) { return decode_f16_bits(f16_to_bits(v)); }

}  // namespace zel::num::imp::flt2dec::decoder
