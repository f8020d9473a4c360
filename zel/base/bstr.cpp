/*
 * Renders bytes that may not be UTF-8 by walking them as chunks, each a valid stretch followed by
 * a possibly empty invalid one. With a width or precision, Display walks twice: once to count
 * characters, because the padding must be known before any text goes out, and once to write. Debug
 * walks once and escapes as it goes. A failed write ends either one at once.
 */
#include "zel/base/bstr.hpp"

#include "zel/base/char/escape.hpp"
#include "zel/base/fmt/padding.hpp"
#include "zel/base/str/count.hpp"
#include "zel/base/str/lossy.hpp"

namespace zel::bstr {

namespace {

constexpr Str REPLACEMENT("\xEF\xBF\xBD");

// The byte length of the first `n` characters of valid text.
usize prefix_of_chars(Str s, usize n) {
    // Steps by lead byte alone, so the text must be valid UTF-8. For "aé€" and n = 2 it returns 1
    // + 2 = 3.
    usize i = 0;
    for (; n > 0 && i < s.len; --n) {
        u8 b = s[i];
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return i < s.len ? i : s.len;
}

// Writes the text of at most `limit` characters; returns how many it wrote
// through `written`.
fmt::Result write_lossy(fmt::Formatter* f, Bytes bytes, usize limit, usize* written) {
    // One budget shared by real characters and replacements.
    usize left = limit;
    str::lossy::Utf8Chunks it(bytes);
    for (Option<str::lossy::Utf8Chunk> c = it.next(); c.is_some() && left > 0; c = it.next()) {
        Str valid = c.value().valid();
        usize chars = str::count::count_chars(valid);
        // The chunk that crosses the limit is cut at a character boundary, and its invalid part is
        // dropped because no budget remains.
        if (chars > left) {
            if (fmt::is_err(f->write_str(Str(valid.chars, prefix_of_chars(valid, left))))) return fmt::ERR;
            left = 0;
            break;
        }
        if (!valid.is_empty() && fmt::is_err(f->write_str(valid))) return fmt::ERR;
        left -= chars;
        // Valid text may have used up the budget exactly: "ab" plus a bad byte under limit 2
        // writes just "ab".
        if (!c.value().invalid().is_empty() && left > 0) {
            if (fmt::is_err(f->write_str(REPLACEMENT))) return fmt::ERR;
            --left;
        }
    }
    *written = limit - left;
    return fmt::OK;
}

// The number of characters the lossy text has, counting no further than
// `limit`.
usize lossy_chars(Bytes bytes, usize limit) {
    usize n = 0;
    str::lossy::Utf8Chunks it(bytes);
    for (Option<str::lossy::Utf8Chunk> c = it.next(); c.is_some() && n < limit; c = it.next())
        n += str::count::count_chars(c.value().valid()) + (c.value().invalid().is_empty() ? 0 : 1);
    // The last chunk can push the count past the limit, so it is clamped: limit 3 and a chunk of
    // five characters give 3.
    return n < limit ? n : limit;
}

}  // namespace

fmt::Result display_byte_str(const ByteStr* s, fmt::Formatter* f) {
    Option<u16> width = f->width();
    Option<u16> precision = f->precision();
    // Nothing to pad or cut, so the counting walk is skipped and the largest usize stands for no
    // limit.
    if (width.is_none() && precision.is_none()) {
        usize unused;
        return write_lossy(f, s->bytes, static_cast<usize>(-1), &unused);
    }
    usize limit = precision.is_some() ? precision.value() : static_cast<usize>(-1);
    usize chars = lossy_chars(s->bytes, limit);
    usize w = width.is_some() ? width.value() : 0;
    usize written;
    if (chars >= w) return write_lossy(f, s->bytes, limit, &written);
    fmt::padding::PostPadding post;
    // The difference fits u16 because w came from one and chars is below it. Width 5 with 3
    // characters leaves 2 to pad; pre must run before the text and post.write after it.
    if (fmt::is_err(fmt::padding::pre(f, static_cast<u16>(w - chars), fmt::Alignment::Left, &post))) return fmt::ERR;
    if (fmt::is_err(write_lossy(f, s->bytes, limit, &written))) return fmt::ERR;
    return post.write(f);
}

fmt::Result debug_byte_str(const ByteStr* s, fmt::Formatter* f) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (fmt::is_err(f->write_char(U'"'))) return fmt::ERR;
    str::lossy::Utf8Chunks it(s->bytes);
    for (Option<str::lossy::Utf8Chunk> c = it.next(); c.is_some(); c = it.next()) {
        Str valid = c.value().valid();
        const u8* p = valid.bytes();
        usize run = 0;  // start of the text not yet written
        usize i = 0;
        while (i < valid.len) {
            u8 b = p[i];
            usize at = i;
            Str esc;
            ascii::EscapeDefault a;
            char_::EscapeDebug e;
            // Zero is taken here because the byte escape would turn it into \x00.
            if (b == 0) {
                esc = Str("\\0");
                i += 1;
            } else if (b < 0x80) {
                a = ascii::escape_default(b);
                i += 1;
                // A length of one means the byte stands for itself; it stays in the pending run.
                if (a.end - a.start == 1) continue;
                esc = a.as_str();
            } else {
                u32 ch;
                // The following bytes are read without a bounds check, since valid text never ends
                // inside a character. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
                if (b < 0xE0) {
                    ch = (u32(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
                    i += 2;
                } else if (b < 0xF0) {
                    ch = (u32(b & 0x0F) << 12) | (u32(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
                    i += 3;
                } else {
                    ch = (u32(b & 0x07) << 18) | (u32(p[i + 1] & 0x3F) << 12) | (u32(p[i + 2] & 0x3F) << 6) |
                         (p[i + 3] & 0x3F);
                    i += 4;
                }
                e = char_::escape_debug(static_cast<char32_t>(ch));
                if (e.is_char) continue;
                esc = e.as_str();
            }
            // Flushes the plain text before the escaped character, then moves run past it. For a,
            // newline, b this writes "a" and "\n" escaped, and the "b" goes out after the loop.
            if (at > run && fmt::is_err(f->write_str(Str(p + run, at - run)))) return fmt::ERR;
            if (fmt::is_err(f->write_str(esc))) return fmt::ERR;
            run = i;
        }
        if (valid.len > run && fmt::is_err(f->write_str(Str(p + run, valid.len - run)))) return fmt::ERR;
        Bytes bad = c.value().invalid();
        for (usize k = 0; k < bad.len; ++k) {
            char x[4] = {'\\', 'x', HEX[bad.ptr[k] >> 4], HEX[bad.ptr[k] & 0xF]};
            if (fmt::is_err(f->write_str(Str(x, 4)))) return fmt::ERR;
        }
    }
    return f->write_char(U'"');
}

}  // namespace zel::bstr
