// The Display renderings of the owned-string conversion errors.
#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/str/error_fmt.hpp"

namespace zel::string {

fmt::Result display_from_utf8_error(const FromUtf8Error* e, fmt::Formatter* f) {
    // Only the stored error is passed on, so the message still prints after into_bytes has moved
    // the bytes out.
    return str::error::display_utf8_error(&e->error, f);
}

fmt::Result display_from_utf16_error(const FromUtf16Error* e, fmt::Formatter* f) {
    // The test has two outcomes, so a Kind added later would print the odd-bytes text until it
    // gets a branch here.
    return f->pad(e->kind == FromUtf16Error::Kind::LoneSurrogate ? Str("invalid utf-16: lone surrogate found")
                                                                 : Str("invalid utf-16: odd number of bytes"));
}

}  // namespace zel::string
