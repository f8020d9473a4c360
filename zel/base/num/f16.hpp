// The 16-bit binary float (IEEE 754 binary16): one type for the whole
// library. x86_64 compilers have the arithmetic type `_Float16`; on AArch64
// g++ 12 accepts `_Float16` only in C, so there it is `__fp16`, which both
// g++ and clang take in C++. Both are passed and returned in a vector
// register, so g++- and clang-compiled code agree on every signature that
// carries one.
#pragma once

#include <bit>

#include "zel/base/core/types.hpp"

namespace zel {

#if defined(__aarch64__)
using f16 = __fp16;
#elif defined(__x86_64__)
using f16 = _Float16;
#else
#error "zel has a 16-bit float only for x86_64 and aarch64"
#endif

static_assert(sizeof(f16) == 2 && alignof(f16) == 2);

namespace num {

// The bits of a value and back; usable in constant expressions.
constexpr u16 f16_to_bits(f16 v) { return std::bit_cast<u16>(v); }
constexpr f16 f16_from_bits(u16 bits) { return std::bit_cast<f16>(bits); }

// The layout of the format.
inline constexpr u32 F16_MANTISSA_BITS = 10;  // stored fraction bits
inline constexpr u32 F16_EXPONENT_BITS = 5;
inline constexpr i32 F16_EXPONENT_BIAS = 15;
inline constexpr u16 F16_SIGN_MASK = 0x8000;
inline constexpr u16 F16_EXPONENT_MASK = 0x7c00;
inline constexpr u16 F16_MANTISSA_MASK = 0x03ff;

// Widening is exact; f32 is the arithmetic type both compilers convert by.
constexpr float f16_to_f32(f16 v) { return static_cast<float>(v); }

}  // namespace num
}  // namespace zel
