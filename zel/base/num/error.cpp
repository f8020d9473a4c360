#include "zel/base/num/error.hpp"

#include "zel/base/panicking.hpp"

namespace zel::num::error {

fmt::Result display_parse_int_error(const ParseIntError* e, fmt::Formatter* f) { return f->pad(e->description()); }

fmt::Result display_try_from_int_error(const TryFromIntError* e, fmt::Formatter* f) {
    // Conversions make only the range kinds; the others are a broken value.
    if (e->kind == IntErrorKind::Empty || e->kind == IntErrorKind::InvalidDigit) [[unlikely]]
        panicking::panic("internal error: entered unreachable code", ZEL_HERE());
    return f->pad(ParseIntError{e->kind}.description());
}

}  // namespace zel::num::error
