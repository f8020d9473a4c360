// Byte search: the first or last index of a byte in a byte slice. Every
// byte search of the library goes through these two, the NUL searches of
// C strings and thread names too. Haystacks of 16 bytes or more are scanned
// a word at a time; the words that hold a match are then searched bytewise,
// so the result is the same on either byte order.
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

// The index of the first `x` in `text`. Short haystacks go byte by byte.
// Longer ones: bytes up to the first 8-byte-aligned address, then two
// aligned words (16 bytes) per step until one of them holds a match, and
// bytes again from that block on.
inline ::zel::Option<usize> memchr(u8 x, Bytes text) {
    usize i = 0;
    if (text.len >= 16) {
        usize head = (8 - (reinterpret_cast<usize>(text.ptr) & 7)) & 7;
        for (; i < head; ++i)
            if (text.ptr[i] == x) return ::zel::Option<usize>(i);
        const u64 rep = detail::LO_BYTES * x;
        while (i + 16 <= text.len) {
            u64 a = detail::load_word(text.ptr + i) ^ rep;
            u64 b = detail::load_word(text.ptr + i + 8) ^ rep;
            if (detail::has_zero_byte(a) || detail::has_zero_byte(b)) break;
            i += 16;
        }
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
