#include "zel/base/fmt/builtins.hpp"

#include "zel/base/char/encode.hpp"
#include "zel/base/char/escape.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/quoted.hpp"

namespace zel::fmt {

Result pointer_fmt_inner(usize addr, Formatter* f) {
    // The options are changed in place below, so they are put back even when pad_integral fails;
    // later values use the same formatter.
    FormattingOptions saved = f->options;
    if (f->alternate()) {
        f->options.flags |= flags::SIGN_AWARE_ZERO_PAD;
        if (!(f->options.flags & flags::WIDTH_SET)) {
            f->options.flags |= flags::WIDTH_SET;
            f->options.width = 2 + 16;  // "0x" and 16 digits
        }
    }
    f->options.flags |= flags::ALTERNATE;
    static constexpr char HEX[] = "0123456789abcdef";
    u8 buf[16];
    usize i = sizeof buf;
    // Digits fill the buffer from its end: 0x1f stores 'f', then '1', and leaves i at 14. Address
    // 0 still gives one digit, because the test comes last.
    do {
        buf[--i] = static_cast<u8>(HEX[addr & 15]);
        addr >>= 4;
    } while (addr != 0);
    Result r = f->pad_integral(true, "0x", Str(buf + i, sizeof buf - i));
    f->options = saved;
    return r;
}

namespace {
// The address as pointer_fmt_inner writes it, with the outer options.
struct Address {
    usize addr;
};
Result fmt_address(const void* v, Formatter* f) { return pointer_fmt_inner(static_cast<const Address*>(v)->addr, f); }
constexpr FmtVTable ADDRESS_TABLE{vtable_header_of<Address>(), &fmt_address};
}  // namespace

Result wide_pointer_fmt_inner(usize addr, DebugValue metadata, Formatter* f) {
    Address a{addr};
    return f->debug_struct_field2_finish("Pointer", "addr", DebugValue{&a, &ADDRESS_TABLE}, "metadata", metadata);
}

Result display_str(const Str* v, Formatter* f) { return f->pad(*v); }
Result debug_str(const Str* v, Formatter* f) {
    if (is_err(f->write_char(U'"'))) return ERR;
    if (is_err(quoted_detail::write_escaped(f, *v))) return ERR;
    return f->write_char(U'"');
}

Result debug_char(const char32_t* v, Formatter* f) {
    if (is_err(f->write_char(U'\''))) return ERR;
    char_::EscapeDebug e = char_::escape_debug_ext(*v, true, false);
    if (is_err(e.is_char ? f->write_char(e.chr) : f->write_str(e.as_str()))) return ERR;
    return f->write_char(U'\'');
}

Result display_bool(const bool* v, Formatter* f) { return f->pad(*v ? Str("true") : Str("false")); }
Result debug_bool(const bool* v, Formatter* f) { return display_bool(v, f); }

Result display_char(const char32_t* v, Formatter* f) {
    // Without width or precision there is nothing to pad, so the UTF-8 encoding into buf is
    // skipped.
    if (!(f->options.flags & (flags::WIDTH_SET | flags::PRECISION_SET))) return f->write_char(*v);
    u8 buf[4];
    usize n = char_::encode_utf8(*v, buf);
    return f->pad(Str(buf, n));
}

Result display_error(const Error*, Formatter* f) { return f->pad("an error occurred when formatting an argument"); }
Result debug_error(const Error*, Formatter* f) { return f->write_str("Error"); }

// The nested request goes to the raw sink, so the options of the outer placeholder do not reach
// it.
Result display_arguments(const Arguments* v, Formatter* f) { return write(f->buf, *v); }
Result debug_arguments(const Arguments* v, Formatter* f) { return write(f->buf, *v); }

}  // namespace zel::fmt
