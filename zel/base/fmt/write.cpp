// The write driver and the padding operations of Formatter.

// Without this, GCC stores the sink's two words from their registers and
// reloads them at once as one 16-byte vector to build the Formatter: a
// store-forwarding stall that cost more than the rest of a one-integer
// request together.
#pragma GCC optimize("no-tree-slp-vectorize")
#include "zel/base/char/encode.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/padding.hpp"
#include "zel/base/str/count.hpp"

namespace zel::fmt {

Result Write::write_char(void* self, const WriteVTable* vt, char32_t c) {
    u8 buf[4];
    usize n = char_::encode_utf8(c, buf);
    return vt->write_str(self, Str(buf, n));
}

Result Write::write_fmt(void* self, const WriteVTable* vt, Arguments args) { return write(DynWrite{self, vt}, args); }

namespace {

inline u16 read_u16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 read_u32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

// Sign and (with the alternate flag) prefix of pad_integral.
Result write_prefix(Formatter* f, char32_t sign, Option<Str> prefix) {
    if (sign != 0 && is_err(f->write_char(sign))) return ERR;
    if (prefix.is_some()) return f->write_str(prefix.value());
    return OK;
}

// The template walk of the driver.
[[gnu::noinline]] Result walk(DynWrite sink, const u8* t, const Argument* entries) {
    usize next = 0;
    // One formatter for the whole walk; each placeholder starts from fresh
    // options, so whatever a formatting function changed does not reach the
    // next one.
    Formatter f{sink, FormattingOptions{}};
    for (;;) {
        u8 b = *t++;
        if (b == 0) return OK;
        if (b < 0x80) {
            if (is_err(sink.vtable->write_str(sink.data, Str(t, b)))) return ERR;
            t += b;
            continue;
        }
        if (b == 0x80) {
            u16 len = read_u16(t);
            t += 2;
            if (is_err(sink.vtable->write_str(sink.data, Str(t, len)))) return ERR;
            t += len;
            continue;
        }
        u32 flags_word = flags::DEFAULT;
        u32 width = 0, precision = 0;
        if (b != 0xC0) {
            if (b & 1) {
                flags_word = read_u32(t);
                t += 4;
            }
            if (b & 2) {
                width = read_u16(t);
                t += 2;
            }
            if (b & 4) {
                precision = read_u16(t);
                t += 2;
            }
            if (b & 8) {
                next = read_u16(t);
                t += 2;
            }
            if (b & 16) width = entries[width].as_count();
            if (b & 32) precision = entries[precision].as_count();
        }
        // The options go in with one 8-byte store: formatting functions test
        // flags and width with one 8-byte load, which narrower stores just
        // before could not forward to.
        u64 packed = flags_word | (static_cast<u64>(width) << 32) | (static_cast<u64>(precision) << 48);
        static_assert(sizeof(FormattingOptions) == sizeof(packed));
        __builtin_memcpy(static_cast<void*>(&f.options), &packed, sizeof packed);
        const Argument& a = entries[next];
        if (is_err(a.fn()(a.value, &f))) return ERR;
        ++next;
    }
}

}  // namespace

Result write(DynWrite sink, Arguments args) {
    if (args.is_plain_str()) return sink.vtable->write_str(sink.data, Str(args.tmpl, args.word2 >> 1));
    const Argument* entries = args.args();
    const u8* t = args.tmpl;
    // A lone default placeholder ("{}": a value's text on its own, the
    // commonest request) is one call with default options. It needs none
    // of the walk's state after the call, so it goes without the walk's
    // frame.
    if (t[0] == 0xC0 && t[1] == 0) {
        Formatter f{sink, FormattingOptions{}};
        return entries[0].fn()(entries[0].value, &f);
    }
    return walk(sink, t, entries);
}

Result Formatter::pad(Str s) {
    u32 fl = options.flags;
    if (!(fl & (flags::WIDTH_SET | flags::PRECISION_SET))) return write_str(s);
    usize chars;
    if (fl & flags::PRECISION_SET) {
        // Keep at most `precision` characters, walking lead bytes.
        usize i = 0, taken = 0;
        while (taken < options.precision && i < s.len) {
            u8 b = s[i];
            i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ++taken;
        }
        if (i > s.len) i = s.len;
        s = Str(s.chars, i);
        chars = taken;
    } else {
        chars = str::count::count_chars(s);
    }
    u16 w = (fl & flags::WIDTH_SET) ? options.width : 0;
    if (chars >= w) return write_str(s);
    padding::PostPadding post;
    if (is_err(padding::pre(this, static_cast<u16>(w - chars), Alignment::Left, &post))) return ERR;
    if (is_err(write_str(s))) return ERR;
    return post.write(this);
}

Result Formatter::pad_integral(bool is_nonnegative, Str prefix, Str digits) {
    // Nothing to pad and no prefix: the sign and the digits straight away.
    if (ZEL_LIKELY(integral_is_plain())) {
        if (!is_nonnegative && is_err(write_char(U'-'))) return ERR;
        return write_str(digits);
    }
    usize width_used = digits.len;
    char32_t sign = 0;
    if (!is_nonnegative) {
        sign = U'-';
        ++width_used;
    } else if (sign_plus()) {
        sign = U'+';
        ++width_used;
    }
    Option<Str> pre;
    if (alternate()) {
        width_used += str::count::count_chars(prefix);
        pre = prefix;
    }
    u16 w = options.width;
    if (width_used >= w) {
        if (is_err(write_prefix(this, sign, pre))) return ERR;
        return write_str(digits);
    }
    if (sign_aware_zero_pad()) {
        FormattingOptions saved = options;
        options.flags = (options.flags & 0x9FE00000u) | 0x20000030u;
        if (is_err(write_prefix(this, sign, pre))) return ERR;
        for (usize i = width_used; i < w; ++i)
            if (is_err(write_char(U'0'))) return ERR;
        if (is_err(write_str(digits))) return ERR;
        options = saved;
        return OK;
    }
    padding::PostPadding post;
    if (is_err(padding::pre(this, static_cast<u16>(w - width_used), Alignment::Right, &post))) return ERR;
    if (is_err(write_prefix(this, sign, pre))) return ERR;
    if (is_err(write_str(digits))) return ERR;
    return post.write(this);
}

}  // namespace zel::fmt
