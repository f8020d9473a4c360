// The Display renderings of the UTF-8 and UTF-16 decoding errors of the
// base layer.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/str/utf16.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::fmt {}  // namespace zel::fmt

namespace zel::str::error {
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
template <> struct Display<str::Utf8Error> {
    static constexpr auto fn = &str::error::display_utf8_error;
};
template <> struct Display<char_::decode::DecodeUtf16Error> {
    static constexpr auto fn = &char_::decode::display_decode_utf16_error;
};
}  // namespace zel::fmt
