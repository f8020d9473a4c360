#include "zel/base/str/error_fmt.hpp"

#include "zel/base/fmt/compile.hpp"

namespace zel::str::error {

fmt::Result display_parse_bool_error(const ParseBoolError*, fmt::Formatter* f) {
    return f->pad("provided string was not `true` or `false`");
}

// Written to the sink as they are: the formatter's width and fill do not
// apply to the message.
fmt::Result display_utf8_error(const Utf8Error* e, fmt::Formatter* f) {
    if (e->invalid_len.is_some())
        return fmt::write_to<"invalid utf-8 sequence of {} bytes from index {}">(f->buf, e->invalid_len.value(),
                                                                                 e->valid_len);
    return fmt::write_to<"incomplete utf-8 byte sequence from index {}">(f->buf, e->valid_len);
}

}  // namespace zel::str::error

namespace zel::char_::decode {

fmt::Result display_decode_utf16_error(const DecodeUtf16Error* e, fmt::Formatter* f) {
    return fmt::write_to<"unpaired surrogate found: {:x}">(f->buf, e->code);
}

}  // namespace zel::char_::decode
