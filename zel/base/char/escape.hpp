// Escapes of one character and of one byte: the Debug decision (quotes on
// request, then controls, private use, white space, grapheme extenders,
// default-ignorables, format characters and unassigned code points as
// \u{...}), the default escape and the Unicode escape. Each result holds its
// ASCII bytes in a small buffer with start and end indices, so an iterator
// over it can be consumed from either end. Displaying one writes what is not
// yet consumed.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/core/types.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::char_ {

namespace escape_detail {
// The iteration over data[start..end) that every escape shares.
template <typename E, typename Item> struct Bytes {
    Option<Item> next() {
        E& e = static_cast<E&>(*this);
        if (e.start == e.end) return None;
        return static_cast<Item>(e.data[e.start++]);
    }
    Option<Item> next_back() {
        E& e = static_cast<E&>(*this);
        if (e.start == e.end) return None;
        return static_cast<Item>(e.data[--e.end]);
    }
    usize len() const {
        const E& e = static_cast<const E&>(*this);
        return static_cast<usize>(e.end - e.start);
    }
    Str as_str() const {
        const E& e = static_cast<const E&>(*this);
        return Str(e.data + e.start, static_cast<usize>(e.end - e.start));
    }
};
}  // namespace escape_detail

// data[start..end) is the escape; the longest is \u{10ffff}.
struct EscapeUnicode : escape_detail::Bytes<EscapeUnicode, char32_t> {
    u8 data[10];
    u8 start;
    u8 end;
};
struct EscapeDefault : escape_detail::Bytes<EscapeDefault, char32_t> {
    u8 data[10];
    u8 start;
    u8 end;
};
// Either an escape (is_char false) or the character unchanged; an unchanged
// character, once taken, leaves an empty escape behind.
struct EscapeDebug {
    u8 data[10];
    u8 start;
    u8 end;
    bool is_char;
    char32_t chr;

    Str as_str() const { return Str(data + start, static_cast<usize>(end - start)); }
    Option<char32_t> next() {
        if (is_char) return take_char();
        if (start == end) return None;
        return static_cast<char32_t>(data[start++]);
    }
    Option<char32_t> next_back() {
        if (is_char) return take_char();
        if (start == end) return None;
        return static_cast<char32_t>(data[--end]);
    }
    usize len() const { return is_char ? 1 : static_cast<usize>(end - start); }

private:
    char32_t take_char() {
        is_char = false;
        start = end = 0;
        return chr;
    }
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

// The part not yet consumed, in one write_str (an unchanged character of
// EscapeDebug with write_char); no padding.
ZEL_API fmt::Result display_escape_unicode(const EscapeUnicode* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4char72_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..EscapeUnicode$GT$3fmtE");
ZEL_API fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4char72_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..EscapeDefault$GT$3fmtE");
ZEL_API fmt::Result display_escape_debug(const EscapeDebug* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4char70_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..EscapeDebug$GT$3fmtE");

}  // namespace zel::char_

namespace zel::ascii {

// data[start..end): the byte itself, a backslash escape, or \xNN.
struct EscapeDefault : char_::escape_detail::Bytes<EscapeDefault, u8> {
    u8 data[4];
    u8 start;
    u8 end;
};

ZEL_API EscapeDefault escape_default(u8 byte) ZEL_LINK("_ZN3zel5ascii14escape_defaultE");

// The part not yet consumed, in one write_str.
ZEL_API fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5ascii73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ascii..EscapeDefault$GT$3fmtE");
// EscapeDefault { .. }
ZEL_API fmt::Result debug_escape_default(const EscapeDefault* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5ascii71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ascii..EscapeDefault$GT$3fmtE");

}  // namespace zel::ascii

namespace zel::fmt {
template <> struct Display<char_::EscapeUnicode> {
    static constexpr auto fn = &char_::display_escape_unicode;
};
template <> struct Display<char_::EscapeDefault> {
    static constexpr auto fn = &char_::display_escape_default;
};
template <> struct Display<char_::EscapeDebug> {
    static constexpr auto fn = &char_::display_escape_debug;
};
template <> struct Display<ascii::EscapeDefault> {
    static constexpr auto fn = &ascii::display_escape_default;
};
template <> struct Debug<ascii::EscapeDefault> {
    static constexpr auto fn = &ascii::debug_escape_default;
};
}  // namespace zel::fmt
