// UTF-8 encoding of one Unicode scalar value.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::char_ {

// Writes 1-4 bytes into buf and returns how many.
constexpr usize encode_utf8(char32_t c, u8 (&buf)[4]) {
    // Expects a scalar value: surrogates and values above 0x10FFFF are not rejected. Bytes past
    // the returned count stay untouched.
    u32 v = static_cast<u32>(c);
    if (v < 0x80) {
        buf[0] = static_cast<u8>(v);
        return 1;
    }
    if (v < 0x800) {
        buf[0] = static_cast<u8>(0xC0 | (v >> 6));
        buf[1] = static_cast<u8>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        // The lead byte takes the top four bits and each later byte six: U+20AC becomes E2 82 AC.
        buf[0] = static_cast<u8>(0xE0 | (v >> 12));
        buf[1] = static_cast<u8>(0x80 | ((v >> 6) & 0x3F));
        buf[2] = static_cast<u8>(0x80 | (v & 0x3F));
        return 3;
    }
    buf[0] = static_cast<u8>(0xF0 | (v >> 18));
    buf[1] = static_cast<u8>(0x80 | ((v >> 12) & 0x3F));
    buf[2] = static_cast<u8>(0x80 | ((v >> 6) & 0x3F));
    buf[3] = static_cast<u8>(0x80 | (v & 0x3F));
    return 4;
}

// Shares its bounds with encode_utf8 and must keep matching that function's return value.
constexpr usize len_utf8(char32_t c) {
    u32 v = static_cast<u32>(c);
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

}  // namespace zel::char_
