#include "zel/base/ffi/os_str.hpp"

#include "zel/base/bstr.hpp"

namespace zel::ffi::os_str {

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

// The lossy text, padded and cut as text is: the byte strings' form.
fmt::Result display_os_str(const OsStr* s, fmt::Formatter* f) {
    bstr::ByteStr b = bstr::ByteStr::new_(s->as_encoded_bytes());
    return bstr::display_byte_str(&b, f);
}

fmt::Result debug_os_str(const OsStr* s, fmt::Formatter* f) {
    str::lossy::Utf8Chunks chunks(s->as_encoded_bytes());
    return str::lossy::debug_utf8_chunks(&chunks, f);
}

fmt::Result display_display(const Display* d, fmt::Formatter* f) { return display_os_str(&d->os_str, f); }
fmt::Result debug_display(const Display* d, fmt::Formatter* f) { return debug_os_str(&d->os_str, f); }

}  // namespace zel::ffi::os_str
