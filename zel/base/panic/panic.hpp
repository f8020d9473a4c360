// Panicking from C++: ZEL_PANIC("text {}", x) formats a message with the
// compile-time front end and panics at the line that uses it.
#pragma once

#include "zel/base/fmt/compile.hpp"
#include "zel/base/panicking.hpp"

namespace zel {

// A panic with a formatted message at the given location.
template <fmt::compile::FixedString S, typename... A>
[[noreturn]] void panic_at(const panic::Location* at, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        // A template without placeholders is a static text: nothing to format.
        fmt::FormatArgs<S> a;
        panicking::panic_fmt(a.get(), at);
    } else {
        fmt::FormatArgs<S, A...> a(args...);
        panicking::panic_fmt(a.get(), at);
    }
}

}  // namespace zel

#define ZEL_PANIC(S, ...) ::zel::panic_at<S>(ZEL_HERE() __VA_OPT__(, ) __VA_ARGS__)
