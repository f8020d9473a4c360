#include "zel/base/str/slice_error.hpp"

#include "zel/base/num/decimal.hpp"
#include "zel/base/panicking.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::str {

namespace {

// The message is built on this frame's stack: the panic never returns here,
// so the text stays alive for the whole report. Sized for the longest
// message: three 20-digit numbers and one character around the fixed text.
class Message {
public:
    void put(Str s) {
        for (usize i = 0; i < s.len && len_ < sizeof(buf_); ++i) buf_[len_++] = s[i];
    }
    void put(usize v) {
        u8 digits[num::U64_DECIMAL_MAX];
        put(num::u64_to_decimal(v, digits));
    }
    Str text() const { return Str(buf_, len_); }

private:
    u8 buf_[192];
    usize len_ = 0;
};

[[noreturn]] void fail_inside_char(Message& m, Str s, usize index, Str which, const panic::Location* caller) {
    usize start = index;
    while (!is_char_boundary(s, start)) --start;
    usize width = start < s.len ? validations::utf8_char_width(s[start]) : 0;
    m.put(which);
    m.put(index);
    m.put(Str(" is not a char boundary; it is inside "));
    // The character is written as it is between quotes; its escaped form
    // comes with the Debug rendering of characters.
    m.put(Str("'"));
    m.put(Str(s.bytes() + start, width));
    m.put(Str("' (bytes "));
    m.put(start);
    m.put(Str(".."));
    m.put(start + width);
    m.put(Str(" of string)"));
    panicking::panic(m.text(), caller);
}

}  // namespace

void slice_error_fail(Str s, usize begin, usize end, const panic::Location* caller) {
    Message m;
    if (begin > s.len) {
        m.put(Str("start byte index "));
        m.put(begin);
        m.put(Str(" is out of bounds for string of length "));
        m.put(s.len);
        panicking::panic(m.text(), caller);
    }
    if (end > s.len) {
        m.put(Str("end byte index "));
        m.put(end);
        m.put(Str(" is out of bounds for string of length "));
        m.put(s.len);
        panicking::panic(m.text(), caller);
    }
    if (begin > end) {
        m.put(Str("byte range starts at "));
        m.put(begin);
        m.put(Str(" but ends at "));
        m.put(end);
        panicking::panic(m.text(), caller);
    }
    if (!is_char_boundary(s, begin)) fail_inside_char(m, s, begin, Str("start byte index "), caller);
    fail_inside_char(m, s, end, Str("end byte index "), caller);
}

}  // namespace zel::str
