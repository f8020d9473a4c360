// Byte search: the first or last index of a byte in a byte slice. Every
// byte search of the library goes through these two. Haystacks of 16 bytes
// or more are scanned a word at a time; the word that holds a match is then
// searched bytewise, so the result is the same on either byte order.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::slice::memchr {

namespace detail {

inline constexpr u64 LO_BYTES = 0x0101010101010101ull;
inline constexpr u64 HI_BYTES = 0x8080808080808080ull;

// True when some byte of x is zero.
inline bool has_zero_byte(u64 x) { return ((x - LO_BYTES) & ~x & HI_BYTES) != 0; }

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

}  // namespace detail

// The index of the first `x` in `text`.
inline ::zel::Option<usize> memchr(u8 x, Bytes text) {
    usize i = 0;
    if (text.len >= 16) {
        const u64 rep = detail::LO_BYTES * x;
        while (i + 8 <= text.len && !detail::has_zero_byte(detail::load_word(text.ptr + i) ^ rep)) i += 8;
    }
    for (; i < text.len; ++i)
        if (text.ptr[i] == x) return ::zel::Option<usize>(i);
    return ::zel::None;
}

// The index of the last `x` in `text`, the same way from the back.
inline ::zel::Option<usize> memrchr(u8 x, Bytes text) {
    usize end = text.len;
    if (text.len >= 16) {
        const u64 rep = detail::LO_BYTES * x;
        while (end >= 8 && !detail::has_zero_byte(detail::load_word(text.ptr + end - 8) ^ rep)) end -= 8;
    }
    while (end > 0) {
        --end;
        if (text.ptr[end] == x) return ::zel::Option<usize>(end);
    }
    return ::zel::None;
}

}  // namespace zel::slice::memchr
