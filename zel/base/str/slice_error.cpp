#include "zel/base/str/slice_error.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/base/panicking.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::str {

namespace {

// The messages are formatted by the panic itself, so nothing points into
// this frame once the panic unwinds out of it.
[[noreturn]] void fail_inside_char(Str s, usize index, Str which, const panic::Location* caller) {
    usize start = index;
    while (!is_char_boundary(s, start)) --start;
    usize width = start < s.len ? validations::utf8_char_width(s[start]) : 0;
    // The character in its Debug form: quoted and, where needed, escaped.
    const u8* p = s.bytes() + start;
    u32 c = width == 1   ? p[0]
            : width == 2 ? (u32(p[0] & 0x1F) << 6) | (p[1] & 0x3F)
            : width == 3
                ? (u32(p[0] & 0x0F) << 12) | (u32(p[1] & 0x3F) << 6) | (p[2] & 0x3F)
                : (u32(p[0] & 0x07) << 18) | (u32(p[1] & 0x3F) << 12) | (u32(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    char32_t ch = static_cast<char32_t>(c);
    usize end = start + width;
    zel::panic_at<"{}{} is not a char boundary; it is inside {:?} (bytes {}..{} of string)">(caller, which, index, ch,
                                                                                             start, end);
}

}  // namespace

void slice_error_fail(Str s, usize begin, usize end, const panic::Location* caller) {
    usize len = s.len;
    if (begin > len) zel::panic_at<"start byte index {} is out of bounds for string of length {}">(caller, begin, len);
    if (end > len) zel::panic_at<"end byte index {} is out of bounds for string of length {}">(caller, end, len);
    if (begin > end) zel::panic_at<"byte range starts at {} but ends at {}">(caller, begin, end);
    if (!is_char_boundary(s, begin)) fail_inside_char(s, begin, Str("start byte index "), caller);
    fail_inside_char(s, end, Str("end byte index "), caller);
}

}  // namespace zel::str
