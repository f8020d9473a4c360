#include "zel/base/str/iter.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::str::iter {

namespace {
// A copy runs to its end, so the escape begun at the front comes first and
// the one begun at the back last.
template <typename It> fmt::Result write_chars(It it, fmt::Formatter* f) {
    for (Option<char32_t> c = it.next(); c.is_some(); c = it.next()) {
        if (is_err(f->write_char(c.value_unchecked()))) return fmt::ERR;
    }
    return fmt::OK;
}
}  // namespace

fmt::Result display_escape_debug(const EscapeDebug* e, fmt::Formatter* f) { return write_chars(*e, f); }
fmt::Result display_escape_default(const EscapeDefault* e, fmt::Formatter* f) { return write_chars(*e, f); }
fmt::Result display_escape_unicode(const EscapeUnicode* e, fmt::Formatter* f) { return write_chars(*e, f); }

}  // namespace zel::str::iter
