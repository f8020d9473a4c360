/*
 * Gives the character conversion errors their display texts through pad, so width and precision
 * apply; only the parse error chooses its text from its value.
 */
#include "zel/base/char/convert.hpp"

namespace zel::char_::convert {

fmt::Result display_parse_char_error(const ParseCharError* e, fmt::Formatter* f) { return f->pad(e->description()); }

fmt::Result display_char_try_from_error(const CharTryFromError*, fmt::Formatter* f) {
    return f->pad("converted integer out of range for `char`");
}

}  // namespace zel::char_::convert

namespace zel::char_ {

fmt::Result display_try_from_char_error(const TryFromCharError*, fmt::Formatter* f) {
    return f->pad("unicode code point out of range");
}

}  // namespace zel::char_
