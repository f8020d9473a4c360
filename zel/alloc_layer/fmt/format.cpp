/*
 * Turns a formatting request into an owned string. estimated_capacity walks the encoded template,
 * adding up literal lengths up to the zero byte, and format_inner allocates that much before
 * writing; the estimate sets the starting capacity, not the result.
 */
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/panicking.hpp"

namespace zel::fmt::format {

usize estimated_capacity(Arguments args) {
    if (args.is_plain_str()) return args.word2 >> 1;
    const u8* t = args.tmpl;
    usize literal = 0;
    bool starts_with_placeholder = false, seen_literal = false, any = false;
    for (;;) {
        u8 b = *t++;
        if (b == 0) break;
        any = true;
        if (b < 0x80) {
            literal += b;
            t += b;
            seen_literal = true;
        } else if (b == 0x80) {
            // The length is little-endian: bytes 2C 01 give 44 + 256 = 300.
            usize len = static_cast<usize>(t[0] | (t[1] << 8));
            literal += len;
            t += 2 + len;
            seen_literal = true;
        } else {
            if (!seen_literal) starts_with_placeholder = true;
            // The low four bits say which fields follow; 0xC3 skips 4 + 2 = 6 bytes.
            t += (b & 1 ? 4 : 0) + (b & 2 ? 2 : 0) + (b & 4 ? 2 : 0) + (b & 8 ? 2 : 0);
        }
    }
    if (!any) return 0;
    if (starts_with_placeholder && literal < 16) return 0;
    return literal * 2;  // cannot overflow: literal lengths are bounded by memory
}

string::String format_inner(Arguments args) {
    string::String s = string::String::with_capacity(estimated_capacity(args));
    if (is_err(write(s.as_write(), args)))
        panicking::panic(
            "a formatting trait implementation returned an error when the underlying stream did not: Error",
            ZEL_HERE());
    return s;
}

}  // namespace zel::fmt::format
