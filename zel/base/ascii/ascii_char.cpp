/*
 * Renders one ASCII character for the formatter. Display hands a one-byte text to the padding
 * path, while Debug builds the quoted form in a stack buffer and sends it with a single write.
 */
#include "zel/base/ascii/ascii_char.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::ascii::ascii_char {

fmt::Result display_ascii_char(const AsciiChar* c, fmt::Formatter* f) {
    u8 b = static_cast<u8>(*c);
    return f->pad(Str(&b, 1));
}

fmt::Result debug_ascii_char(const AsciiChar* c, fmt::Formatter* f) {
    static constexpr char HEX[] = "0123456789abcdef";
    u8 b = static_cast<u8>(*c);
    // Six bytes fit the longest form: quote, backslash, x, two digits, quote. 0x1f fills all six
    // as '\x1f'.
    u8 buf[6] = {'\'', 0, 0, 0, 0, 0};
    usize n = 1;
    auto two = [&](u8 e) {
        buf[n++] = '\\';
        buf[n++] = e;
    };
    switch (b) {
        case 0: two('0'); break;
        case '\t': two('t'); break;
        case '\n': two('n'); break;
        case '\r': two('r'); break;
        case '\'': two('\''); break;
        case '\\': two('\\'); break;
        default:
            if (b < 0x20 || b == 0x7f) {
                two('x');
                buf[n++] = static_cast<u8>(HEX[b >> 4]);
                buf[n++] = static_cast<u8>(HEX[b & 15]);
            } else {
                buf[n++] = b;
            }
    }
    buf[n++] = '\'';
    return f->write_str(Str(buf, n));
}

}  // namespace zel::ascii::ascii_char
