// Escapes of one character and of one byte: the Debug decision (quotes on
// request, then controls, private use, white space, grapheme extenders,
// default-ignorables, format characters and unassigned code points as
// \u{...}), the default escape and the Unicode escape. Each result holds its
// ASCII bytes in a small buffer with start and end indices, so an iterator
// over it can be consumed from either end.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/core/types.hpp"

namespace zel::char_ {

// data[start..end) is the escape; the longest is \u{10ffff}.
struct EscapeUnicode {
    u8 data[10];
    u8 start;
    u8 end;
    Str as_str() const { return Str(data + start, static_cast<usize>(end - start)); }
};
struct EscapeDefault {
    u8 data[10];
    u8 start;
    u8 end;
    Str as_str() const { return Str(data + start, static_cast<usize>(end - start)); }
};
// Either an escape (is_char false) or the character unchanged.
struct EscapeDebug {
    u8 data[10];
    u8 start;
    u8 end;
    bool is_char;
    char32_t chr;
    Str as_str() const { return Str(data + start, static_cast<usize>(end - start)); }
};

// The escape decision for text (escape_double_quote) and characters
// (escape_single_quote).
ZEL_API EscapeDebug escape_debug_ext(char32_t c, bool escape_single_quote, bool escape_double_quote)
    ZEL_LINK("_ZN3zel4char16escape_debug_extE");
// Both quotes escaped.
ZEL_API EscapeDebug escape_debug(char32_t c) ZEL_LINK("_ZN3zel4char12escape_debugE");
// \t \n \r, backslash before " ' \, U+0020-U+007E unchanged, all else \u{...}.
ZEL_API EscapeDefault escape_default(char32_t c) ZEL_LINK("_ZN3zel4char14escape_defaultE");
// \u{hex}, lower case, no leading zeros.
ZEL_API EscapeUnicode escape_unicode(char32_t c) ZEL_LINK("_ZN3zel4char14escape_unicodeE");

}  // namespace zel::char_

namespace zel::ascii {

// data[start..end): the byte itself, a backslash escape, or \xNN.
struct EscapeDefault {
    u8 data[4];
    u8 start;
    u8 end;
    Str as_str() const { return Str(data + start, static_cast<usize>(end - start)); }
};

ZEL_API EscapeDefault escape_default(u8 byte) ZEL_LINK("_ZN3zel5ascii14escape_defaultE");

}  // namespace zel::ascii
