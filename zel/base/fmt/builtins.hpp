// Formatting functions of the base layer's own types: text, booleans,
// characters, pointers, the formatting error and nested Arguments. Each
// takes the value's address and the formatter, as the argument array holds
// them.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt {

// Lower-hex address with "0x"; with the alternate flag zero-padded to 18.
ZEL_API Result pointer_fmt_inner(usize addr, Formatter* f) ZEL_LINK("_ZN3zel3fmt17pointer_fmt_innerE");

struct DebugValue;
// The debug form of a pointer with metadata: a struct "Pointer" with the
// address (as pointer_fmt_inner writes it) and the metadata.
ZEL_API Result wide_pointer_fmt_inner(usize addr, DebugValue metadata, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt22wide_pointer_fmt_innerE");

ZEL_API Result display_str(const Str* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt51_$LT$impl$u20$zel..fmt..Display$u20$for$u20$str$GT$3fmtE");
// Between double quotes, escaped (a single quote stays); width, precision
// and fill are ignored.
ZEL_API Result debug_str(const Str* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt49_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$str$GT$3fmtE");
ZEL_API Result display_bool(const bool* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt52_$LT$impl$u20$zel..fmt..Display$u20$for$u20$bool$GT$3fmtE");
ZEL_API Result debug_bool(const bool* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt50_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$bool$GT$3fmtE");
ZEL_API Result display_char(const char32_t* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt52_$LT$impl$u20$zel..fmt..Display$u20$for$u20$char$GT$3fmtE");
// Between single quotes, escaped (a double quote stays); no padding.
ZEL_API Result debug_char(const char32_t* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt50_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$char$GT$3fmtE");
ZEL_API Result display_error(const Error* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt63_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..fmt..Error$GT$3fmtE");
ZEL_API Result debug_error(const Error* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt61_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fmt..Error$GT$3fmtE");
ZEL_API Result display_arguments(const Arguments* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt67_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..fmt..Arguments$GT$3fmtE");
ZEL_API Result debug_arguments(const Arguments* v, Formatter* f)
    ZEL_LINK("_ZN3zel3fmt65_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fmt..Arguments$GT$3fmtE");

}  // namespace zel::fmt
