// White space in text: the Unicode White_Space property and trimming by it.
// Works on well-formed UTF-8 (a Str), so characters are decoded without
// checks. Base-layer code: no allocation.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace zel::str {

// The characters with the White_Space property: ASCII here, the rest from
// the character database.
inline bool is_whitespace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return unicode::unicode_data::white_space::lookup(c);
}

namespace detail {

// The character starting at s[i] and its width.
inline char32_t decode_at(Str s, usize i, usize* width) {
    u8 b0 = s[i];
    if (b0 < 0x80) {
        *width = 1;
        return b0;
    }
    if (b0 < 0xE0) {
        *width = 2;
        return (char32_t(b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
    }
    if (b0 < 0xF0) {
        *width = 3;
        return (char32_t(b0 & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    }
    *width = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
}

// The start of the character that ends at s[end - 1].
inline usize start_before(Str s, usize end) {
    usize i = end - 1;
    while (i > 0 && (s[i] & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace detail

// s without its leading white space.
inline Str trim_start(Str s) {
    usize i = 0;
    while (i < s.len) {
        usize w;
        if (!is_whitespace(detail::decode_at(s, i, &w))) break;
        i += w;
    }
    return Str(s.chars + i, s.len - i);
}

// s without its trailing white space.
inline Str trim_end(Str s) {
    usize end = s.len;
    while (end > 0) {
        usize start = detail::start_before(s, end);
        usize w;
        if (!is_whitespace(detail::decode_at(s, start, &w))) break;
        end = start;
    }
    return Str(s.chars, end);
}

// s without leading and trailing white space.
inline Str trim(Str s) { return trim_end(trim_start(s)); }

}  // namespace zel::str
