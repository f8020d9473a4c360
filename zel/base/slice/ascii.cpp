/*
 * Prints the escapes left in an iterator byte by byte, on a copy so the caller's keeps its place,
 * stopping at the first failed write.
 */
#include "zel/base/slice/ascii.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::slice::ascii {

fmt::Result display_escape_ascii(const EscapeAscii* e, fmt::Formatter* f) {
    EscapeAscii it = *e;
    for (Option<u8> b = it.next(); b.is_some(); b = it.next()) {
        if (is_err(f->write_char(b.value_unchecked()))) return fmt::ERR;
    }
    return fmt::OK;
}

fmt::Result debug_escape_ascii(const EscapeAscii*, fmt::Formatter* f) { return f->write_str("EscapeAscii { .. }"); }

}  // namespace zel::slice::ascii
