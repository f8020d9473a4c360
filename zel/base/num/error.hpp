// Why a text is not an integer (ParseIntError) and why an integer does not
// fit another type (TryFromIntError): one kind byte each, displayed as the
// kind's fixed text by the exported functions below (error.cpp).
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::num::error {

// The values are fixed. A checked conversion carries only PosOverflow ..
// NotAPowerOfTwo; Empty and InvalidDigit come from parsing alone.
enum class IntErrorKind : u8 { Empty = 0, InvalidDigit = 1, PosOverflow = 2, NegOverflow = 3, Zero = 4, NotAPowerOfTwo = 5 };

// The kind's name, as its Debug form writes it; "?" for a value outside
// the enumeration.
constexpr Str int_error_kind_name(IntErrorKind k) {
    switch (k) {
        case IntErrorKind::Empty: return "Empty";
        case IntErrorKind::InvalidDigit: return "InvalidDigit";
        case IntErrorKind::PosOverflow: return "PosOverflow";
        case IntErrorKind::NegOverflow: return "NegOverflow";
        case IntErrorKind::Zero: return "Zero";
        case IntErrorKind::NotAPowerOfTwo: return "NotAPowerOfTwo";
    }
    return "?";
}

struct ParseIntError {
    IntErrorKind kind;

    constexpr bool operator==(const ParseIntError&) const = default;
    // "cannot parse integer from empty string" and its relatives.
    constexpr Str description() const {
        switch (kind) {
            case IntErrorKind::Empty: return "cannot parse integer from empty string";
            case IntErrorKind::InvalidDigit: return "invalid digit found in string";
            case IntErrorKind::PosOverflow: return "number too large to fit in target type";
            case IntErrorKind::NegOverflow: return "number too small to fit in target type";
            case IntErrorKind::Zero: return "number would be zero for non-zero type";
            case IntErrorKind::NotAPowerOfTwo: return "number is not a power of two";
        }
        return "invalid digit found in string";
    }
};
static_assert(sizeof(ParseIntError) == 1);

struct TryFromIntError {
    IntErrorKind kind;

    constexpr bool operator==(const TryFromIntError&) const = default;
};
static_assert(sizeof(TryFromIntError) == 1);

// The description under width, fill, alignment and precision.
ZEL_API fmt::Result display_parse_int_error(const ParseIntError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3num5error78_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..num..error..ParseIntError$GT$3fmtE");
// The kind's text like ParseIntError's; Empty and InvalidDigit cannot
// come from a conversion and panic with "internal error: entered
// unreachable code".
ZEL_API fmt::Result display_try_from_int_error(const TryFromIntError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3num5error80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..num..error..TryFromIntError$GT$3fmtE");

inline fmt::Result debug_int_error_kind(const IntErrorKind* k, fmt::Formatter* f) {
    return f->write_str(int_error_kind_name(*k));
}

}  // namespace zel::num::error

namespace zel::fmt {
template <> struct Debug<::zel::num::error::IntErrorKind> {
    static constexpr auto fn = &::zel::num::error::debug_int_error_kind;
};
}  // namespace zel::fmt

namespace zel::num::error {

// ParseIntError { kind: InvalidDigit }
inline fmt::Result debug_parse_int_error(const ParseIntError* e, fmt::Formatter* f) {
    return f->debug_struct_field1_finish("ParseIntError", "kind", fmt::debug_value(e->kind));
}
// TryFromIntError(PosOverflow)
inline fmt::Result debug_try_from_int_error(const TryFromIntError* e, fmt::Formatter* f) {
    return f->debug_tuple_field1_finish("TryFromIntError", fmt::debug_value(e->kind));
}

}  // namespace zel::num::error

namespace zel::num {
using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;
}  // namespace zel::num

namespace zel::fmt {
template <> struct Display<::zel::num::ParseIntError> {
    static constexpr auto fn = &::zel::num::error::display_parse_int_error;
};
template <> struct Debug<::zel::num::ParseIntError> {
    static constexpr auto fn = &::zel::num::error::debug_parse_int_error;
};
template <> struct Display<::zel::num::TryFromIntError> {
    static constexpr auto fn = &::zel::num::error::display_try_from_int_error;
};
template <> struct Debug<::zel::num::TryFromIntError> {
    static constexpr auto fn = &::zel::num::error::debug_try_from_int_error;
};
}  // namespace zel::fmt
