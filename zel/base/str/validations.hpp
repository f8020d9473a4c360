// UTF-8 validation: the width table, the sequence rules, from_utf8 and the
// error that says exactly where and why bytes are not UTF-8. Base-layer
// code: no allocation.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::str {

namespace validations {

// The width of a sequence by its first byte; 0 for bytes that cannot start
// one (continuation bytes, the overlong leads C0 and C1, and F5-FF).
inline constexpr u8 UTF8_CHAR_WIDTH[256] = {
    // 0x00-0x7F: ASCII
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    // 0x80-0xBF: continuation bytes
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xC0-0xDF: C0 and C1 would only give overlong forms
    0,
    0,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    // 0xE0-0xEF
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    // 0xF0-0xFF: F5 and above would lie beyond U+10FFFF
    4,
    4,
    4,
    4,
    4,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
};

constexpr usize utf8_char_width(u8 first) { return UTF8_CHAR_WIDTH[first]; }

constexpr bool is_continuation(u8 b) { return (b & 0xC0) == 0x80; }

// The second byte of a three- or four-byte sequence: narrower than a plain
// continuation byte after E0 and F0 (overlong forms), ED (surrogates) and
// F4 (beyond U+10FFFF).
constexpr bool second_byte_ok(u8 first, u8 second) {
    switch (first) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return is_continuation(second);
    }
}

// What the sequence starting at p[0] is, given the n >= 1 bytes that remain.
// width: its length when valid; otherwise 0 and bad says how many bytes
// (1-3) form the invalid sequence, or 0 when the input ends inside a
// sequence that could still have been completed.
struct SequenceCheck {
    u8 width;
    u8 bad;
};

constexpr SequenceCheck check_sequence(const u8* p, usize n) {
    u8 first = p[0];
    usize w = utf8_char_width(first);
    if (w == 1) return {1, 0};
    if (w == 0) return {0, 1};
    if (n < 2) return {0, 0};
    if (w == 2) return is_continuation(p[1]) ? SequenceCheck{2, 0} : SequenceCheck{0, 1};
    if (!second_byte_ok(first, p[1])) return {0, 1};
    if (n < 3) return {0, 0};
    if (!is_continuation(p[2])) return {0, 2};
    if (w == 3) return {3, 0};
    if (n < 4) return {0, 0};
    if (!is_continuation(p[3])) return {0, 3};
    return {4, 0};
}

}  // namespace validations

namespace error {

// Why bytes are not UTF-8: the longest valid prefix, and the length of the
// invalid sequence that follows it (absent when the input ended inside a
// sequence that more bytes could have completed).
struct Utf8Error {
    usize valid_len;
    Option<u8> invalid_len;

    // The length of the valid prefix: from_utf8 of the bytes up to here
    // succeeds.
    constexpr usize valid_up_to() const { return valid_len; }
    // 1, 2 or 3; none for an input cut off inside a sequence.
    constexpr Option<u8> error_len() const { return invalid_len; }

    constexpr bool operator==(const Utf8Error& o) const {
        return valid_len == o.valid_len && invalid_len.is_some() == o.invalid_len.is_some() &&
               (invalid_len.is_none() || invalid_len.value() == o.invalid_len.value());
    }
};
static_assert(sizeof(Utf8Error) == 16);

}  // namespace error

using error::Utf8Error;

namespace converts {

// The bytes as text, or where and why they are not UTF-8.
ZEL_API Result<Str, Utf8Error> from_utf8(Bytes v) ZEL_LINK("_ZN3zel3str8converts9from_utf8E");

// For bytes known to be UTF-8.
inline Str from_utf8_unchecked(Bytes v) { return Str(v.ptr, v.len); }

}  // namespace converts

using converts::from_utf8;
using converts::from_utf8_unchecked;

// Whether byte offset i of s starts a character; 0 and the length always do.
constexpr bool is_char_boundary(Str s, usize i) {
    if (i == 0 || i == s.len) return true;
    if (i > s.len) return false;
    return static_cast<i8>(s[i]) >= -0x40;
}

}  // namespace zel::str
