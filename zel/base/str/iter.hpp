// The escaping iterators over text: each character of the text becomes its
// escape (Debug with both quotes, default, or Unicode), and the iterator
// yields the characters of the escapes, from either end. Displaying one
// writes what is left of it, character by character.
#pragma once

#include "zel/base/char/escape.hpp"
#include "zel/base/str/trim.hpp"

namespace zel::str::iter {

namespace detail {
// The characters of the text not yet reached are in rest; the escape begun
// at each end, partly consumed, in front and back (empty when none).
template <typename Self, typename E> struct FlatEscape {
    Str rest;
    E front;
    E back;

    Option<char32_t> next() {
        if (Option<char32_t> c = front.next(); c.is_some()) return c;
        if (rest.len != 0) {
            usize w;
            char32_t ch = ::zel::str::detail::decode_at(rest, 0, &w);
            rest = Str(rest.chars + w, rest.len - w);
            front = Self::escape(ch);
            return front.next();
        }
        return back.next();
    }
    Option<char32_t> next_back() {
        if (Option<char32_t> c = back.next_back(); c.is_some()) return c;
        if (rest.len != 0) {
            usize at = ::zel::str::detail::start_before(rest, rest.len);
            usize w;
            char32_t ch = ::zel::str::detail::decode_at(rest, at, &w);
            rest = Str(rest.chars, at);
            back = Self::escape(ch);
            return back.next_back();
        }
        return front.next_back();
    }
};
}  // namespace detail

// Debug escapes with both quotes escaped.
struct EscapeDebug : detail::FlatEscape<EscapeDebug, char_::EscapeDebug> {
    static char_::EscapeDebug escape(char32_t c) { return char_::escape_debug_ext(c, true, true); }
};
struct EscapeDefault : detail::FlatEscape<EscapeDefault, char_::EscapeDefault> {
    static char_::EscapeDefault escape(char32_t c) { return char_::escape_default(c); }
};
struct EscapeUnicode : detail::FlatEscape<EscapeUnicode, char_::EscapeUnicode> {
    static char_::EscapeUnicode escape(char32_t c) { return char_::escape_unicode(c); }
};

// What is left, one write_char per character; no padding.
ZEL_API fmt::Result display_escape_debug(const EscapeDebug* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str4iter75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..str..iter..EscapeDebug$GT$3fmtE");
ZEL_API fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str4iter77_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..str..iter..EscapeDefault$GT$3fmtE");
ZEL_API fmt::Result display_escape_unicode(const EscapeUnicode* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str4iter77_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..str..iter..EscapeUnicode$GT$3fmtE");

}  // namespace zel::str::iter

namespace zel::str {
// The escaping iterators of a text.
inline iter::EscapeDebug escape_debug(Str s) {
    iter::EscapeDebug e{};
    e.rest = s;
    return e;
}
inline iter::EscapeDefault escape_default(Str s) {
    iter::EscapeDefault e{};
    e.rest = s;
    return e;
}
inline iter::EscapeUnicode escape_unicode(Str s) {
    iter::EscapeUnicode e{};
    e.rest = s;
    return e;
}
}  // namespace zel::str

namespace zel::fmt {
template <> struct Display<str::iter::EscapeDebug> {
    static constexpr auto fn = &str::iter::display_escape_debug;
};
template <> struct Display<str::iter::EscapeDefault> {
    static constexpr auto fn = &str::iter::display_escape_default;
};
template <> struct Display<str::iter::EscapeUnicode> {
    static constexpr auto fn = &str::iter::display_escape_unicode;
};
}  // namespace zel::fmt
