// The formatting result, how a trait implementation is called, and the
// Debug trait object. Kept apart from the formatting engine so that the
// vocabulary types can report a failed unwrap with the value's Debug form.
#pragma once

#include <concepts>

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/types.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::fmt {

// The result of every formatting operation, one byte: 0 success, 1 Error.
// Error carries no cause: a sink refused text or a formatting function
// gave up.
enum class [[nodiscard]] Result : u8 { Ok = 0, Err = 1 };
inline constexpr Result OK = Result::Ok;
inline constexpr Result ERR = Result::Err;
constexpr bool is_err(Result r) { return r != Result::Ok; }

struct Formatter;

namespace compile {

template <template <typename> class X, typename T>
concept HasFn = requires { X<T>::fn; };
template <template <typename> class X, typename T>
concept HasFmt = requires(const T& v, Formatter& f) {
    { X<T>::fmt(v, f) } -> std::same_as<Result>;
};
template <template <typename> class X, typename T>
concept Implements = HasFn<X, T> || HasFmt<X, T>;

// A formatting function with a constant address for any implementation.
template <template <typename> class X, typename T> Result call(const void* v, Formatter* f) {
    if constexpr (HasFn<X, T>) return X<T>::fn(static_cast<const T*>(v), f);
    else return X<T>::fmt(*static_cast<const T*>(v), *f);
}

}  // namespace compile

// A Debug trait object: the value's address and a table of drop, size,
// alignment and fmt.
struct FmtVTable {
    VTable header;
    Result (*fmt)(const void* self, Formatter* f);
};
struct DebugValue {
    const void* value;
    const FmtVTable* vtable;

    Result fmt(Formatter* f) const { return vtable->fmt(value, f); }
};
static_assert(sizeof(DebugValue) == 16);

template <typename T> struct DebugTable {
    static constexpr FmtVTable table{vtable_header_of<T>(), &compile::call<Debug, T>};
};
// A value as a Debug trait object.
template <typename T> DebugValue debug_value(const T& v) {
    static_assert(compile::Implements<Debug, T>, "the value has no Debug");
    return DebugValue{&v, &DebugTable<T>::table};
}

// A Debug trait object formats as the value it stands for.
template <> struct Debug<DebugValue> {
    static Result fmt(const DebugValue& v, Formatter& f) { return v.fmt(&f); }
};

}  // namespace zel::fmt
