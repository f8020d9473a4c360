#include "zel/base/ffi/os_str.hpp"

#include "zel/base/fmt/padding.hpp"
#include "zel/base/str/count.hpp"

namespace zel::ffi::os_str {

namespace {

constexpr Str REPLACEMENT("\xEF\xBF\xBD");  // U+FFFD

// Byte length of the first n characters of valid text (all of it when it
// has fewer).
usize prefix_of_chars(Str s, usize n) {
    usize i = 0;
    while (n != 0 && i < s.len) {
        u8 b = s[i];
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        --n;
    }
    return i < s.len ? i : s.len;
}

// Writes at most `limit` characters of the lossy text, a replacement
// counting as one; the number written goes to *written.
fmt::Result write_lossy(fmt::Formatter* f, Bytes b, usize limit, usize* written) {
    usize left = limit;
    str::lossy::Utf8Chunks it(b);
    for (Option<str::lossy::Utf8Chunk> ch = it.next(); ch.is_some() && left != 0; ch = it.next()) {
        Str valid = ch.value_unchecked().valid();
        usize bytes = prefix_of_chars(valid, left);
        Str part(valid.chars, bytes);
        if (is_err(f->write_str(part))) return fmt::ERR;
        left -= str::count::count_chars(part);
        if (left != 0 && !ch.value_unchecked().invalid().is_empty()) {
            if (is_err(f->write_str(REPLACEMENT))) return fmt::ERR;
            --left;
        }
    }
    *written = limit - left;
    return fmt::OK;
}

// The number of characters of the lossy text, up to limit.
usize count_lossy(Bytes b, usize limit) {
    usize n = 0;
    str::lossy::Utf8Chunks it(b);
    for (Option<str::lossy::Utf8Chunk> ch = it.next(); ch.is_some() && n < limit; ch = it.next()) {
        n += str::count::count_chars(ch.value_unchecked().valid());
        if (!ch.value_unchecked().invalid().is_empty()) ++n;
    }
    return n < limit ? n : limit;
}

}  // namespace

bool OsStr::is_boundary_slow(Bytes bytes, usize pos) {
    // A character starts at pos: the bytes from there validate at least
    // one character before they fail, if they fail.
    usize after = bytes.len - pos < 4 ? bytes.len - pos : 4;
    Result<Str, str::Utf8Error> r = str::from_utf8(bytes.sub(pos, pos + after));
    if (r.is_ok() || r.error_unchecked().valid_up_to() != 0) return true;
    // A character ends at pos: its two to four bytes are valid on their own.
    for (usize n = 2; n <= 4 && n <= pos; ++n)
        if (str::from_utf8(bytes.sub(pos - n, pos)).is_ok()) return true;
    return false;
}

void OsStr::split_at_fail(usize pos, const panic::Location* caller) {
    zel::panic_at<"byte index {} is not an OsStr boundary">(caller, pos);
}

fmt::Result display_os_str(const OsStr* s, fmt::Formatter* f) {
    Bytes b = s->as_encoded_bytes();
    Option<u16> width = f->width();
    Option<u16> precision = f->precision();
    usize written;
    if (width.is_none() && precision.is_none()) return write_lossy(f, b, static_cast<usize>(-1), &written);
    usize limit = precision.is_some() ? precision.value_unchecked() : static_cast<usize>(-1);
    usize w = width.is_some() ? width.value_unchecked() : 0;
    usize chars = w == 0 ? 0 : count_lossy(b, limit);
    if (chars >= w) return write_lossy(f, b, limit, &written);
    fmt::padding::PostPadding post;
    if (is_err(fmt::padding::pre(f, static_cast<u16>(w - chars), fmt::Alignment::Left, &post))) return fmt::ERR;
    if (is_err(write_lossy(f, b, limit, &written))) return fmt::ERR;
    return post.write(f);
}

fmt::Result debug_os_str(const OsStr* s, fmt::Formatter* f) {
    str::lossy::Utf8Chunks chunks(s->as_encoded_bytes());
    return str::lossy::debug_utf8_chunks(&chunks, f);
}

fmt::Result display_display(const Display* d, fmt::Formatter* f) { return display_os_str(&d->os_str, f); }
fmt::Result debug_display(const Display* d, fmt::Formatter* f) { return debug_os_str(&d->os_str, f); }

}  // namespace zel::ffi::os_str
