// The errors of the character conversions: text that is not exactly one
// character (ParseCharError), an integer that is not a Unicode scalar value
// (CharTryFromError) and a character that does not fit a byte or a 16-bit
// unit (TryFromCharError). Each displays a fixed text (convert.cpp).
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::char_::convert {

// The values are fixed.
enum class CharErrorKind : u8 { EmptyString = 0, TooManyChars = 1 };

struct ParseCharError {
    CharErrorKind kind;

    constexpr bool operator==(const ParseCharError&) const = default;
    // Every kind but EmptyString is "too many characters in string".
    constexpr Str description() const {
        return kind == CharErrorKind::EmptyString ? Str("cannot parse char from empty string")
                                                  : Str("too many characters in string");
    }
};
static_assert(sizeof(ParseCharError) == 1);

struct CharTryFromError {
    constexpr bool operator==(const CharTryFromError&) const = default;
};

// The description under width, fill, alignment and precision.
ZEL_API fmt::Result display_parse_char_error(const ParseCharError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4char7convert82_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..convert..ParseCharError$GT$3fmtE");
// "converted integer out of range for `char`", padded.
ZEL_API fmt::Result display_char_try_from_error(const CharTryFromError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4char7convert84_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..convert..CharTryFromError$GT$"
    "3fmtE");

// ParseCharError { kind: EmptyString }
inline fmt::Result debug_char_error_kind(const CharErrorKind* k, fmt::Formatter* f) {
    return f->write_str(*k == CharErrorKind::EmptyString ? Str("EmptyString") : Str("TooManyChars"));
}

}  // namespace zel::char_::convert

namespace zel::char_ {

struct TryFromCharError {
    constexpr bool operator==(const TryFromCharError&) const = default;
};

// "unicode code point out of range", padded.
ZEL_API fmt::Result display_try_from_char_error(const TryFromCharError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4char75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..TryFromCharError$GT$3fmtE");

// The checked conversions these errors come from: an integer to a
// character (not above 0x10FFFF, not a surrogate), a character to a byte
// (up to 0xFF) or a 16-bit unit (up to 0xFFFF).
constexpr Result<char32_t, convert::CharTryFromError> from_u32(u32 v) {
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return Result<char32_t, convert::CharTryFromError>::err({});
    return Result<char32_t, convert::CharTryFromError>::ok(static_cast<char32_t>(v));
}
constexpr Result<u8, TryFromCharError> to_u8(char32_t c) {
    if (static_cast<u32>(c) > 0xFF) return Result<u8, TryFromCharError>::err({});
    return Result<u8, TryFromCharError>::ok(static_cast<u8>(c));
}
constexpr Result<u16, TryFromCharError> to_u16(char32_t c) {
    if (static_cast<u32>(c) > 0xFFFF) return Result<u16, TryFromCharError>::err({});
    return Result<u16, TryFromCharError>::ok(static_cast<u16>(c));
}

}  // namespace zel::char_

namespace zel::fmt {
template <> struct Debug<char_::convert::CharErrorKind> {
    static constexpr auto fn = &char_::convert::debug_char_error_kind;
};
template <> struct Display<char_::convert::ParseCharError> {
    static constexpr auto fn = &char_::convert::display_parse_char_error;
};
template <> struct Debug<char_::convert::ParseCharError> {
    static Result fmt(const char_::convert::ParseCharError& e, Formatter& f) {
        return f.debug_struct_field1_finish("ParseCharError", "kind", debug_value(e.kind));
    }
};
template <> struct Display<char_::convert::CharTryFromError> {
    static constexpr auto fn = &char_::convert::display_char_try_from_error;
};
template <> struct Debug<char_::convert::CharTryFromError> {
    static Result fmt(const char_::convert::CharTryFromError&, Formatter& f) {
        return f.write_str("CharTryFromError(())");
    }
};
template <> struct Display<char_::TryFromCharError> {
    static constexpr auto fn = &char_::display_try_from_char_error;
};
template <> struct Debug<char_::TryFromCharError> {
    static Result fmt(const char_::TryFromCharError&, Formatter& f) { return f.write_str("TryFromCharError(())"); }
};
}  // namespace zel::fmt
