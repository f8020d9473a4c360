/*
 * Builds escapes in small fixed buffers and marks the used part with start and end. For
 * characters, a switch takes the backslash forms first; the Debug form then consults the Unicode
 * tables, while the default form escapes everything outside printable ASCII. For bytes, a table
 * computed at compile time settles the choice in one lookup. The display functions write what lies
 * between start and end.
 */
#include "zel/base/char/escape.hpp"

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/unicode/unicode_data.hpp"

namespace zel::char_ {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// \u{hex} right-aligned in the ten bytes, so start marks its first byte.
template <typename E> E unicode_escape(char32_t c) {
    E e{};
    u32 v = static_cast<u32>(c);
    usize i = 10;
    e.data[--i] = '}';
    do {
        e.data[--i] = static_cast<u8>(HEX[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    e.data[--i] = '{';
    e.data[--i] = 'u';
    e.data[--i] = '\\';
    e.start = static_cast<u8>(i);
    e.end = 10;
    return e;
}

template <typename E> E backslash(char ch) {
    E e{};
    e.data[0] = '\\';
    e.data[1] = static_cast<u8>(ch);
    e.start = 0;
    e.end = 2;
    return e;
}

// start and end stay zero, so as_str is empty here and readers must check is_char first.
EscapeDebug unchanged(char32_t c) {
    EscapeDebug e{};
    e.is_char = true;
    e.chr = c;
    return e;
}

bool is_control_or_private_use(u32 v) {
    return v < 0x20 || (v >= 0x7F && v <= 0x9F) || (v >= 0xE000 && v <= 0xF8FF) || (v >= 0xF0000 && v <= 0xFFFFD) ||
           (v >= 0x100000 && v <= 0x10FFFD);
}

// Cheapest first; each table is consulted only from its first member up.
bool needs_unicode_escape(char32_t c) {
    namespace ud = ::zel::unicode::unicode_data;
    u32 v = static_cast<u32>(c);
    if (is_control_or_private_use(v)) return true;
    // White space such as U+00A0 is escaped; the plain space never gets this far.
    if (v >= 0x85 && ud::white_space::lookup(c)) return true;
    if (v >= 0x300 && ud::grapheme_extend::lookup_slow(c)) return true;
    if (v >= 0xAD && (ud::default_ignorable_code_point::lookup_slow(c) || ud::cf::lookup_slow(c))) return true;
    return !is_assigned(c);
}

}  // namespace

EscapeDebug escape_debug_ext(char32_t c, bool escape_single_quote, bool escape_double_quote) {
    switch (c) {
        case U'\0': return backslash<EscapeDebug>('0');
        case U'\t': return backslash<EscapeDebug>('t');
        case U'\n': return backslash<EscapeDebug>('n');
        case U'\r': return backslash<EscapeDebug>('r');
        case U'\\': return backslash<EscapeDebug>('\\');
        case U'"': return escape_double_quote ? backslash<EscapeDebug>('"') : unchanged(c);
        case U'\'': return escape_single_quote ? backslash<EscapeDebug>('\'') : unchanged(c);
        default: break;
    }
    u32 v = static_cast<u32>(c);
    // Printable ASCII skips the table lookups. U+FF9E and U+FF9F are grapheme extenders in
    // Unicode, so without this exception the table test would escape them.
    if ((v >= 0x20 && v <= 0x7E) || v == 0xFF9E || v == 0xFF9F) return unchanged(c);
    if (needs_unicode_escape(c)) return unicode_escape<EscapeDebug>(c);
    return unchanged(c);
}

EscapeDebug escape_debug(char32_t c) { return escape_debug_ext(c, true, true); }

EscapeDefault escape_default(char32_t c) {
    switch (c) {
        case U'\t': return backslash<EscapeDefault>('t');
        case U'\n': return backslash<EscapeDefault>('n');
        case U'\r': return backslash<EscapeDefault>('r');
        case U'"':
        case U'\'':
        case U'\\': return backslash<EscapeDefault>(static_cast<char>(c));
        default: break;
    }
    u32 v = static_cast<u32>(c);
    if (v >= 0x20 && v <= 0x7E) {
        // Value initialization leaves start at 0, so setting end is enough.
        EscapeDefault e{};
        e.data[0] = static_cast<u8>(v);
        e.end = 1;
        return e;
    }
    return unicode_escape<EscapeDefault>(c);
}

EscapeUnicode escape_unicode(char32_t c) { return unicode_escape<EscapeUnicode>(c); }

}  // namespace zel::char_

namespace zel::ascii {

namespace {

// One byte per input byte: below 0x80 the byte stands for itself; with the
// top bit set, a backslash and the low seven bits follow, 'x' meaning \xNN.
constexpr u8 ESCAPED = 0x80;
// The struct wraps the array because a function cannot return a bare array.
struct Table {
    u8 entry[256];
};
constexpr Table make_table() {
    Table t{};
    for (unsigned b = 0; b < 256; ++b) {
        u8 e;
        switch (b) {
            case '\t': e = ESCAPED | 't'; break;
            case '\n': e = ESCAPED | 'n'; break;
            case '\r': e = ESCAPED | 'r'; break;
            case '"':
            case '\'':
            // These stand for themselves after the backslash: the double quote, 0x22, is stored as
            // 0xA2, and masking the top bit gives it back.
            case '\\': e = static_cast<u8>(ESCAPED | b); break;
            // The letter x itself is stored without the top bit, so it cannot be mistaken for the
            // \xNN marker.
            default: e = (b >= 0x20 && b <= 0x7E) ? static_cast<u8>(b) : static_cast<u8>(ESCAPED | 'x');
        }
        t.entry[b] = e;
    }
    return t;
}
constexpr Table ESCAPE_TABLE = make_table();
constexpr char HEX[] = "0123456789abcdef";

}  // namespace

EscapeDefault escape_default(u8 byte) {
    EscapeDefault e{};
    u8 entry = ESCAPE_TABLE.entry[byte];
    if (!(entry & ESCAPED)) {
        e.data[0] = entry;
        e.end = 1;
        return e;
    }
    e.data[0] = '\\';
    e.data[1] = static_cast<u8>(entry & 0x7F);
    // No short escape uses x, so the letter alone tells the two-byte form from the four-byte one:
    // 0x1B continues to \x1b.
    if (e.data[1] != 'x') {
        e.end = 2;
        return e;
    }
    e.data[2] = static_cast<u8>(HEX[byte >> 4]);
    e.data[3] = static_cast<u8>(HEX[byte & 0xF]);
    e.end = 4;
    return e;
}

}  // namespace zel::ascii

namespace zel::char_ {

fmt::Result display_escape_unicode(const EscapeUnicode* e, fmt::Formatter* f) { return f->write_str(e->as_str()); }
fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f) { return f->write_str(e->as_str()); }
fmt::Result display_escape_debug(const EscapeDebug* e, fmt::Formatter* f) {
    // An unchanged character lives in chr, not in the buffer; writing as_str would print nothing.
    if (e->is_char) return f->write_char(e->chr);
    return f->write_str(e->as_str());
}

}  // namespace zel::char_

namespace zel::ascii {

fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f) { return f->write_str(e->as_str()); }
fmt::Result debug_escape_default(const EscapeDefault*, fmt::Formatter* f) {
    return f->write_str("EscapeDefault { .. }");
}

}  // namespace zel::ascii
