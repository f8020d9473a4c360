// Why text is not a float. The renderings are fixed texts, compiled into
// their users.
#pragma once

#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::num::float_parse {

// The values are fixed.
enum class FloatErrorKind : u8 { Empty, Invalid };

// dec2flt reports Empty only for text of length zero; a lone "+" or "-" already counts as Invalid.
struct ParseFloatError {
    FloatErrorKind kind;
    constexpr bool operator==(const ParseFloatError&) const = default;
};

// Any kind other than Empty gets the literal text, so a value outside the enumeration still has a
// description.
constexpr Str description(const ParseFloatError& e) {
    return e.kind == FloatErrorKind::Empty ? Str("cannot parse float from empty string") : Str("invalid float literal");
}

}  // namespace zel::num::float_parse

namespace zel::num {
using float_parse::FloatErrorKind;
using float_parse::ParseFloatError;
}  // namespace zel::num

namespace zel::fmt {
// Uses pad, so the message obeys the width and precision of the format, unlike the bare names
// written for Debug.
template <> struct Display<::zel::num::float_parse::ParseFloatError> {
    static Result fmt(const ::zel::num::float_parse::ParseFloatError& e, Formatter& f) {
        return f.pad(::zel::num::float_parse::description(e));
    }
};
// ParseFloatError's Debug form reaches this through debug_value to print its field.
template <> struct Debug<::zel::num::float_parse::FloatErrorKind> {
    static Result fmt(const ::zel::num::float_parse::FloatErrorKind& k, Formatter& f) {
        return f.write_str(k == ::zel::num::float_parse::FloatErrorKind::Empty ? Str("Empty") : Str("Invalid"));
    }
};
// Gives for example ParseFloatError { kind: Invalid }.
template <> struct Debug<::zel::num::float_parse::ParseFloatError> {
    static Result fmt(const ::zel::num::float_parse::ParseFloatError& e, Formatter& f) {
        return f.debug_struct_field1_finish("ParseFloatError", "kind", debug_value(e.kind));
    }
};
}  // namespace zel::fmt
