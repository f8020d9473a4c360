// Digit generation with 64-bit integers and cached powers of ten (Grisu,
// after Loitsch): fast, and it says so when it cannot prove its answer;
// format_shortest and format_exact then take the big-integer algorithm.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/digits.hpp"

namespace zel::num::imp::flt2dec::strategy::grisu {

// f x 2^e is 10^k rounded to nearest, f with bit 63 set.
struct CachedPow10 {
    u64 f;
    i16 e;
    i16 k;
};

// k = -308, -300, ..., 332; e runs from -1087 to 1039.
inline constexpr usize CACHED_POW10_LEN = 81;
inline constexpr i16 CACHED_POW10_FIRST_E = -1087;
inline constexpr i16 CACHED_POW10_LAST_E = 1039;
ZEL_API extern const CachedPow10 CACHED_POW10[CACHED_POW10_LEN];

// As the big-integer versions (dragon.hpp) give them, or none when the
// 64-bit error bounds leave the answer open.
Option<Digits> format_shortest_opt(const decoder::Decoded& d, BytesMut buf);
Option<Digits> format_exact_opt(const decoder::Decoded& d, BytesMut buf, i16 limit);

// The fast algorithm, and the big-integer one where it declines.
Digits format_shortest(const decoder::Decoded& d, BytesMut buf);
Digits format_exact(const decoder::Decoded& d, BytesMut buf, i16 limit);

}  // namespace zel::num::imp::flt2dec::strategy::grisu
