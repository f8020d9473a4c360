// The escaping iterator over the bytes of a byte slice: each byte becomes
// its ASCII escape (the byte itself, a backslash escape or \xNN), and the
// iterator yields the bytes of the escapes, from either end.
#pragma once

#include "zel/base/char/escape.hpp"

namespace zel::slice::ascii {

// The bytes not yet reached are in rest; the escape begun at each end,
// partly consumed, in front and back (empty when none).
struct EscapeAscii {
    Bytes rest;
    ::zel::ascii::EscapeDefault front;
    ::zel::ascii::EscapeDefault back;

    Option<u8> next() {
        if (Option<u8> b = front.next(); b.is_some()) return b;
        if (rest.len != 0) {
            front = ::zel::ascii::escape_default(rest[0]);
            rest = Bytes(rest.ptr + 1, rest.len - 1);
            return front.next();
        }
        return back.next();
    }
    Option<u8> next_back() {
        if (Option<u8> b = back.next_back(); b.is_some()) return b;
        if (rest.len != 0) {
            back = ::zel::ascii::escape_default(rest[rest.len - 1]);
            rest = Bytes(rest.ptr, rest.len - 1);
            return back.next_back();
        }
        return front.next_back();
    }
};

// What is left, one write_char per byte; no padding.
ZEL_API fmt::Result display_escape_ascii(const EscapeAscii* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel5slice5ascii78_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..slice..ascii..EscapeAscii$GT$3fmtE");
// EscapeAscii { .. }
ZEL_API fmt::Result debug_escape_ascii(const EscapeAscii* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5slice5ascii76_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..slice..ascii..EscapeAscii$GT$3fmtE");

inline EscapeAscii escape_ascii(Bytes b) {
    EscapeAscii e{};
    e.rest = b;
    return e;
}

}  // namespace zel::slice::ascii

namespace zel::fmt {
template <> struct Display<slice::ascii::EscapeAscii> {
    static constexpr auto fn = &slice::ascii::display_escape_ascii;
};
template <> struct Debug<slice::ascii::EscapeAscii> {
    static constexpr auto fn = &slice::ascii::debug_escape_ascii;
};
}  // namespace zel::fmt
