// The Display renderings of the UTF-8 and UTF-16 decoding errors of the
// base layer, and ParseBoolError, why a text is not "true" or "false".
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/str/utf16.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::str::error {
// No kind: the text was neither "true" nor "false".
struct ParseBoolError {
    constexpr bool operator==(const ParseBoolError&) const = default;
};

// "provided string was not `true` or `false`", padded.
ZEL_API fmt::Result display_parse_bool_error(const ParseBoolError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str5error79_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..str..error..ParseBoolError$GT$3fmtE");

// "invalid utf-8 sequence of {n} bytes from index {valid_len}", or for input
// cut off inside a sequence "incomplete utf-8 byte sequence from index
// {valid_len}".
ZEL_API fmt::Result display_utf8_error(const Utf8Error* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3str5error74_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..str..error..Utf8Error$GT$3fmtE");
}  // namespace zel::str::error

namespace zel::char_::decode {
// "unpaired surrogate found: " and the unit in lower-case hex.
ZEL_API fmt::Result display_decode_utf16_error(const DecodeUtf16Error* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4char6decode83_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..char..decode..DecodeUtf16Error$GT$3fmtE");
}  // namespace zel::char_::decode

namespace zel::fmt {
template <> struct Display<str::error::ParseBoolError> {
    static constexpr auto fn = &str::error::display_parse_bool_error;
};
template <> struct Debug<str::error::ParseBoolError> {
    static Result fmt(const str::error::ParseBoolError&, Formatter& f) { return f.write_str("ParseBoolError"); }
};
template <> struct Display<str::Utf8Error> {
    static constexpr auto fn = &str::error::display_utf8_error;
};
template <> struct Display<char_::decode::DecodeUtf16Error> {
    static constexpr auto fn = &char_::decode::display_decode_utf16_error;
};
}  // namespace zel::fmt
