// Counting the characters of valid UTF-8 text: one per byte that is not a
// continuation byte (0x80-0xBF).
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::str::count {

// Byte by byte; fine for short texts and the unaligned ends of long ones.
inline usize char_count_general_case(const u8* p, usize n) {
    usize c = 0;
    for (usize i = 0; i < n; ++i) c += static_cast<i8>(p[i]) >= -0x40;
    return c;
}

// Word at a time with per-byte lane counters; for texts of 32 bytes and more.
ZEL_API usize do_count_chars(Str s) ZEL_LINK("_ZN3zel3str5count14do_count_charsE");

// What character counting of a text uses: do_count_chars from 32 bytes on.
inline usize count_chars(Str s) { return s.len >= 32 ? do_count_chars(s) : char_count_general_case(s.bytes(), s.len); }

}  // namespace zel::str::count
