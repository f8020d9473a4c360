// The panic for slicing text with bounds that are out of range, reversed or
// inside a character.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::str {

// Panics at the caller's location with the first problem of [begin, end)
// over s: start out of bounds, end out of bounds, start after end, start
// inside a character, end inside a character.
[[noreturn]] ZEL_API ZEL_COLD void slice_error_fail(Str s, usize begin, usize end, const panic::Location* caller)
    ZEL_LINK("_ZN3zel3str16slice_error_failE");

}  // namespace zel::str
