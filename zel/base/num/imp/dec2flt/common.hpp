// Byte-level helpers shared by the syntax pass and the big decimal: digits
// eight at a time.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::num::imp::dec2flt {

// Eight bytes as one little-endian word (both targets are little-endian).
inline u64 read_u64(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}

inline void write_u64(u8* p, u64 v) { __builtin_memcpy(p, &v, 8); }

// Whether all eight bytes are ASCII digits: a byte above '9' carries into
// bit 7 when 0x46 is added, one below '0' borrows into it when 0x30 is
// subtracted.
constexpr bool is_8digits(u64 v) {
    u64 a = v + 0x4646464646464646;
    u64 b = v - 0x3030303030303030;
    return ((a | b) & 0x8080808080808080) == 0;
}

// The value of eight digits, first byte most significant: pairs, then
// quadruples, then the whole, in three multiplications.
constexpr u32 parse_8digits(u64 v) {
    constexpr u64 MASK = 0x000000ff000000ff;
    constexpr u64 MUL1 = 0x000f424000000064;  // 100 + (1000000 << 32)
    constexpr u64 MUL2 = 0x0000271000000001;  // 1 + (10000 << 32)
    v -= 0x3030303030303030;
    v = v * 10 + (v >> 8);
    u64 v1 = (v & MASK) * MUL1;
    u64 v2 = ((v >> 16) & MASK) * MUL2;
    return static_cast<u32>((v1 + v2) >> 32);
}

constexpr bool is_digit(u8 c) { return static_cast<u8>(c - '0') < 10; }

}  // namespace zel::num::imp::dec2flt
