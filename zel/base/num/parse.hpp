// Integers from text: the unsigned half of from_str_radix and its error.
// Generic code, compiled into its users.
#pragma once

#include <limits>
#include <type_traits>

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::num {

// Why text is not an integer. The values are fixed.
enum class IntErrorKind : u8 { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

struct ParseIntError {
    IntErrorKind kind;
};

// The value of one digit in radix 2..36 (0-9, then a-z or A-Z), or none.
constexpr Option<u32> digit_value(u8 c, u32 radix) {
    u32 d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return None;
    if (d >= radix) return None;
    return d;
}

// An unsigned integer in `radix` (2..36): an optional leading '+', then
// one digit or more and nothing else. No white space, no '-', no digit
// separators. Empty text is Empty, a lone sign InvalidDigit, a value past
// T's maximum PosOverflow.
template <typename T> constexpr Result<T, ParseIntError> from_str_radix(Bytes src, u32 radix) {
    static_assert(std::is_unsigned_v<T>, "signed parsing is not built yet");
    using R = Result<T, ParseIntError>;
    if (src.len == 0) return R::err({IntErrorKind::Empty});
    usize i = 0;
    if (src[0] == '+') {
        if (src.len == 1) return R::err({IntErrorKind::InvalidDigit});
        i = 1;
    }
    T value = 0;
    for (; i < src.len; ++i) {
        Option<u32> d = digit_value(src[i], radix);
        if (d.is_none()) return R::err({IntErrorKind::InvalidDigit});
        if (__builtin_mul_overflow(value, static_cast<T>(radix), &value) ||
            __builtin_add_overflow(value, static_cast<T>(d.value()), &value))
            return R::err({IntErrorKind::PosOverflow});
    }
    return R::ok(value);
}

template <typename T> constexpr Result<T, ParseIntError> from_str_radix(Str src, u32 radix) {
    return from_str_radix<T>(src.as_bytes(), radix);
}

// Decimal: what parsing an unsigned integer from text does.
template <typename T> constexpr Result<T, ParseIntError> parse(Str src) {
    return from_str_radix<T>(src.as_bytes(), 10);
}

}  // namespace zel::num
