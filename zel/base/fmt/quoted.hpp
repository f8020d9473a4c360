// Text shown between double quotes in Debug forms, escaped as the Debug form
// of text escapes it (a double quote is escaped, a single quote stays).
// Every quoted text passes through QuotingSink on its way to the sink,
// stored text (Quoted) and text that exists only as the output of a
// formatting function (QuotedOutput, e.g. an OS message), so all of them
// escape alike.
#pragma once

#include "zel/base/char/escape.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

struct Quoted {
    Str text;
};

// Between the quotes, what write(value, f) writes.
struct QuotedOutput {
    FormatFn write;
    const void* value;
};

namespace quoted_detail {
// Writes valid UTF-8 text escaped: printable ASCII is skipped without
// decoding, and each unescaped run and each escape goes out in one write.
inline Result write_escaped(Formatter* out, Str s) {
    const u8* p = s.bytes();
    usize n = s.len;
    usize run = 0;  // start of the text not yet written
    usize i = 0;
    while (i < n) {
        u8 b = p[i];
        if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\') {
            ++i;
            continue;
        }
        // The text is valid UTF-8, so the lead byte gives the length.
        usize at = i;
        u32 c;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if (b < 0xE0) {
            c = (u32(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            c = (u32(b & 0x0F) << 12) | (u32(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            c = (u32(b & 0x07) << 18) | (u32(p[i + 1] & 0x3F) << 12) | (u32(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            i += 4;
        }
        char_::EscapeDebug e = char_::escape_debug_ext(static_cast<char32_t>(c), false, true);
        if (e.is_char) continue;
        if (at > run && is_err(out->write_str(Str(p + run, at - run)))) return ERR;
        if (is_err(out->write_str(e.as_str()))) return ERR;
        run = i;
    }
    if (n > run && is_err(out->write_str(Str(p + run, n - run)))) return ERR;
    return Result::Ok;
}

// The text between the quotes, escaped on its way to the outer sink.
struct QuotingSink {
    Formatter* out;
    Result write_str(Str s) { return write_escaped(out, s); }
};
}  // namespace quoted_detail

template <> struct Debug<Quoted> {
    static Result fmt(const Quoted& q, Formatter& f) {
        if (is_err(f.write_str("\""))) return ERR;
        if (is_err(quoted_detail::QuotingSink{&f}.write_str(q.text))) return ERR;
        return f.write_str("\"");
    }
};

template <> struct Debug<QuotedOutput> {
    static Result fmt(const QuotedOutput& q, Formatter& f) {
        if (is_err(f.write_str("\""))) return ERR;
        quoted_detail::QuotingSink sink{&f};
        Formatter inner{as_dyn_write(sink), FormattingOptions{}};
        if (is_err(q.write(q.value, &inner))) return ERR;
        return f.write_str("\"");
    }
};

}  // namespace zel::fmt
