// The decimal digit generators shared by the integer formatters: two digits
// per table lookup, four per division by 10 000, and 128-bit values through
// two divisions by 10^16 done as multiplications. Internal to the library.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt::num::digits {

// "00" "01" ... "99": the two digits of n are at offset 2n.
struct PairTable {
    char b[200];
};
inline constexpr PairTable PAIRS = [] {
    PairTable t{};
    for (int i = 0; i < 100; ++i) {
        t.b[2 * i] = static_cast<char>('0' + i / 10);
        t.b[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

inline constexpr char LOWER_HEX[] = "0123456789abcdef";
inline constexpr char UPPER_HEX[] = "0123456789ABCDEF";

inline void put_pair(u8* p, u32 n) { __builtin_memcpy(p, &PAIRS.b[2 * n], 2); }

// 10^0 ... 10^38, all that fit in 128 bits, exactly.
struct Pow10Table {
    u128 p[39];
};
inline constexpr Pow10Table POW10 = [] {
    Pow10Table t{};
    u128 v = 1;
    for (int i = 0; i < 39; ++i) {
        t.p[i] = v;
        v *= 10;
    }
    return t;
}();
inline constexpr u64 TEN16 = 10000000000000000ull;

// Exactly eight digits of n < 10^8, leading zeros included, at p.
inline void write8(u8* p, u32 n) {
    u32 hi = n / 10000, lo = n % 10000;
    put_pair(p, hi / 100);
    put_pair(p + 2, hi % 100);
    put_pair(p + 4, lo / 100);
    put_pair(p + 6, lo % 100);
}

// Writes the decimal digits of n so that they end just before `end` and
// returns where they start. Zero gives "0"; no leading zeros otherwise.
template <typename U> inline u8* write_dec(U n, u8* end) {
    static_assert(sizeof(U) == 4 || sizeof(U) == 8);
    if constexpr (sizeof(U) == 8) {
        // Above 32 bits, blocks of eight digits come off first, each by one
        // 64-bit division and then in 32-bit arithmetic, two halves side by
        // side; the rest is the 32-bit loop's. A value above 2^32 has more
        // than eight digits, so every block is all digits of the text.
        if (n >> 32 == 0) return write_dec(static_cast<u32>(n), end);
        u64 q = n / 100000000;
        end -= 8;
        write8(end, static_cast<u32>(n - q * 100000000));
        if (q >> 32 != 0) {
            u64 q2 = q / 100000000;
            end -= 8;
            write8(end, static_cast<u32>(q - q2 * 100000000));
            q = q2;
        }
        return write_dec(static_cast<u32>(q), end);
    }
    u8* p = end;
    const bool zero = n == 0;
    if (n >= 1000) {
        for (;;) {
            U q = n / 10000;
            u32 r = static_cast<u32>(n - q * 10000);
            p -= 4;
            put_pair(p, r / 100);
            put_pair(p + 2, r % 100);
            bool more = n > 9999999;
            n = q;
            if (!more) break;
        }
    }
    u32 m = static_cast<u32>(n);  // below 1000 here
    if (m > 9) {
        p -= 2;
        put_pair(p, m % 100);
        m /= 100;
    }
    if (m != 0 || zero) *--p = static_cast<u8>('0' + m);
    return p;
}

// Exactly sixteen digits of n < 10^16 at p.
inline void write16(u8* p, u64 n) {
    u64 hi = n / 100000000;
    write8(p, static_cast<u32>(hi));
    write8(p + 8, static_cast<u32>(n - hi * 100000000));
}

// The high 128 bits of the 256-bit product a * b.
inline u128 mul_high(u128 a, u128 b) {
    u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

// n / 10^16 = (n >> 16) / 5^16, and (n >> 16) < 2^112. With
// m = ceil(2^150 / 5^16) (113 bits), m * 5^16 - 2^150 < 5^16 < 2^38, so
// floor(x * m / 2^150) = floor(x / 5^16) for every x < 2^112.
inline constexpr u64 FIVE16 = 152587890625ull;
inline constexpr u128 RECIP_FIVE16 = [] {
    u128 all = ~static_cast<u128>(0);  // 2^128 - 1 = q * 5^16 + r
    u128 q = all / FIVE16, r = all % FIVE16 + 1;
    if (r == FIVE16) {
        ++q;
        r = 0;
    }
    u128 shifted = r << 22;  // 2^150 = (q << 22) * 5^16 + (r << 22)
    u128 m = (q << 22) + shifted / FIVE16;
    return shifted % FIVE16 == 0 ? m : m + 1;
}();

// Quotient of n by 10^16; the remainder goes to *rem.
inline u128 div_rem_1e16(u128 n, u64* rem) {
    u128 q = mul_high(n >> 16, RECIP_FIVE16) >> 22;
    *rem = static_cast<u64>(n - q * TEN16);
    return q;
}

// The 128-bit generator: up to two blocks of sixteen digits split off
// first, then the 64-bit generator in front of them.
inline u8* write_dec128(u128 n, u8* end) {
    u8* p = end;
    if (n >= TEN16) {
        u64 r;
        n = div_rem_1e16(n, &r);
        p -= 16;
        write16(p, r);
        if (n >= TEN16) {
            n = div_rem_1e16(n, &r);  // the quotient is now below 10^7
            p -= 16;
            write16(p, r);
        }
    }
    return write_dec(static_cast<u64>(n), p);
}

// floor(log10 n), 0 for 0. For a bit length of b + 1, the logarithm is
// floor(b * log10 2) or one more; b * 1233 >> 12 is the former exactly for
// every b below 128.
inline u32 ilog10(u128 n) {
    if (n == 0) return 0;
    u64 hi = static_cast<u64>(n >> 64);
    u32 b = hi != 0 ? 127 - static_cast<u32>(__builtin_clzll(hi))
                    : 63 - static_cast<u32>(__builtin_clzll(static_cast<u64>(n)));
    u32 e = (b * 1233) >> 12;
    return e < 38 && n >= POW10.p[e + 1] ? e + 1 : e;
}

// Scientific notation (num_exp.cpp): the writers behind LowerExp and
// UpperExp of every width.
Result exp64(u64 n, bool nonneg, bool upper, Formatter* f);
Result exp128(u128 n, bool nonneg, bool upper, Formatter* f);

}  // namespace zel::fmt::num::digits
