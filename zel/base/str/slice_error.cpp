#include "zel/base/str/slice_error.hpp"

#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/base/panicking.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::str {

namespace {

// The message is formatted on this frame's stack: the panic never returns
// here, so the text stays alive for the whole report. Sized for the longest
// message: three 20-digit numbers and one character around the fixed text.
using Message = fmt::StackBuf<192>;

[[noreturn]] void fail_inside_char(Message& m, Str s, usize index, Str which, const panic::Location* caller) {
    usize start = index;
    while (!is_char_boundary(s, start)) --start;
    usize width = start < s.len ? validations::utf8_char_width(s[start]) : 0;
    // The character is written as it is between quotes; its escaped form
    // comes with the Debug rendering of characters.
    Str ch(s.bytes() + start, width);
    usize end = start + width;
    (void)fmt::write_to<"{}{} is not a char boundary; it is inside '{}' (bytes {}..{} of string)">(
        m.as_write(), which, index, ch, start, end);
    panicking::panic(m.as_str(), caller);
}

}  // namespace

void slice_error_fail(Str s, usize begin, usize end, const panic::Location* caller) {
    Message m;
    usize len = s.len;
    if (begin > len) {
        (void)fmt::write_to<"start byte index {} is out of bounds for string of length {}">(m.as_write(), begin, len);
        panicking::panic(m.as_str(), caller);
    }
    if (end > len) {
        (void)fmt::write_to<"end byte index {} is out of bounds for string of length {}">(m.as_write(), end, len);
        panicking::panic(m.as_str(), caller);
    }
    if (begin > end) {
        (void)fmt::write_to<"byte range starts at {} but ends at {}">(m.as_write(), begin, end);
        panicking::panic(m.as_str(), caller);
    }
    if (!is_char_boundary(s, begin)) fail_inside_char(m, s, begin, Str("start byte index "), caller);
    fail_inside_char(m, s, end, Str("end byte index "), caller);
}

}  // namespace zel::str
