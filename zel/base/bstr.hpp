// A byte string that renders as text: the bytes need not be UTF-8. Its
// Display and Debug are also those of C strings and OS strings.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::bstr {

struct ByteStr {
    Bytes bytes;

    static ByteStr new_(Bytes b) { return ByteStr{b}; }
    Bytes as_bytes() const { return bytes; }
};
static_assert(sizeof(ByteStr) == 16);

// The text with one U+FFFD for each invalid sequence; a precision keeps that
// many characters and a width pads as text is padded (left by default), a
// replacement counting as one character.
ZEL_API fmt::Result display_byte_str(const ByteStr* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4bstr66_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..bstr..ByteStr$GT$3fmtE");
// Quoted: 0 as \0; other ASCII by the byte escape (\t \n \r \" \' \\, the
// remaining controls as \xNN); other characters by the character escape;
// each invalid byte as \x and two lower-case hex digits.
ZEL_API fmt::Result debug_byte_str(const ByteStr* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4bstr64_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..bstr..ByteStr$GT$3fmtE");

}  // namespace zel::bstr

namespace zel::fmt {
template <> struct Display<::zel::bstr::ByteStr> {
    static constexpr auto fn = &::zel::bstr::display_byte_str;
};
template <> struct Debug<::zel::bstr::ByteStr> {
    static constexpr auto fn = &::zel::bstr::debug_byte_str;
};
}  // namespace zel::fmt
