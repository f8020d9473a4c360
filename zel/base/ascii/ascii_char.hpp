// One ASCII character, 0 to 127.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::ascii::ascii_char {

enum class AsciiChar : u8 {};

// The one-character text, padded.
ZEL_API fmt::Result display_ascii_char(const AsciiChar* c, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel5ascii10ascii_char81_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..ascii..ascii_char..AsciiChar$GT$"
    "3fmtE");
// Between single quotes: \0 \t \n \r \' \\, the other control bytes as \xNN
// in lower-case hex, everything else (a double quote too) as itself.
ZEL_API fmt::Result debug_ascii_char(const AsciiChar* c, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel5ascii10ascii_char79_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ascii..ascii_char..AsciiChar$GT$3fmtE");

}  // namespace zel::ascii::ascii_char

namespace zel::fmt {
template <> struct Display<ascii::ascii_char::AsciiChar> {
    static constexpr auto fn = &ascii::ascii_char::display_ascii_char;
};
template <> struct Debug<ascii::ascii_char::AsciiChar> {
    static constexpr auto fn = &ascii::ascii_char::debug_ascii_char;
};
}  // namespace zel::fmt
