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

namespace panicking {
// A failed assertion of two C++ values with Debug forms.
template <typename L, typename R>
[[noreturn]] void assert_failed(AssertKind kind, const L& left, const R& right, const fmt::Arguments* args,
                                const panic::Location* at) {
    assert_failed_inner(kind, fmt::debug_value(left), fmt::debug_value(right), args, at);
}

// The assertion with a message (when with_message) built from S and args.
template <fmt::compile::FixedString S, bool with_message = false, typename L, typename R, typename... A>
[[noreturn]] void assert_failed_fmt(AssertKind kind, const L& left, const R& right, const panic::Location* at,
                                    const A&... args) {
    if constexpr (!with_message) {
        assert_failed(kind, left, right, nullptr, at);
    } else if constexpr (sizeof...(A) == 0) {
        fmt::FormatArgs<S> a;
        fmt::Arguments m = a.get();
        assert_failed(kind, left, right, &m, at);
    } else {
        fmt::FormatArgs<S, A...> a(args...);
        fmt::Arguments m = a.get();
        assert_failed(kind, left, right, &m, at);
    }
}
}  // namespace panicking

}  // namespace zel

// Equality assertions: ZEL_ASSERT_EQ(a, b), and ZEL_ASSERT_EQ_MSG(a, b,
// "template", args...) with a message as for ZEL_PANIC.
#define ZEL_ASSERT_CMP_(kind, cmp, a, b, ...)                                                               \
    do {                                                                                                    \
        const auto& zel_left_ = (a);                                                                        \
        const auto& zel_right_ = (b);                                                                       \
        if (!(zel_left_ cmp zel_right_))                                                                    \
            ::zel::panicking::assert_failed_fmt<__VA_ARGS__>(::zel::panicking::AssertKind::kind, zel_left_, \
                                                             zel_right_, ZEL_HERE());                       \
    } while (0)
#define ZEL_ASSERT_EQ(a, b) ZEL_ASSERT_CMP_(Eq, ==, a, b, "")
#define ZEL_ASSERT_NE(a, b) ZEL_ASSERT_CMP_(Ne, !=, a, b, "")
#define ZEL_ASSERT_MSG_(kind, cmp, a, b, S, ...)                                                                    \
    do {                                                                                                            \
        const auto& zel_left_ = (a);                                                                                \
        const auto& zel_right_ = (b);                                                                               \
        if (!(zel_left_ cmp zel_right_))                                                                            \
            ::zel::panicking::assert_failed_fmt<S, true>(::zel::panicking::AssertKind::kind, zel_left_, zel_right_, \
                                                         ZEL_HERE() __VA_OPT__(, ) __VA_ARGS__);                    \
    } while (0)
#define ZEL_ASSERT_EQ_MSG(a, b, S, ...) ZEL_ASSERT_MSG_(Eq, ==, a, b, S __VA_OPT__(, ) __VA_ARGS__)
#define ZEL_ASSERT_NE_MSG(a, b, S, ...) ZEL_ASSERT_MSG_(Ne, !=, a, b, S __VA_OPT__(, ) __VA_ARGS__)

// ZEL_ASSERT_MATCHES(value, predicate): the predicate (any callable of the
// value) stands for a pattern; its source text is the right side of the
// report.
#define ZEL_ASSERT_MATCHES(a, pred)                                                                                 \
    do {                                                                                                            \
        const auto& zel_left_ = (a);                                                                                \
        if (!(pred)(zel_left_))                                                                                     \
            ::zel::panicking::assert_matches_failed(::zel::fmt::debug_value(zel_left_), ::zel::Str(#pred), nullptr, \
                                                    ZEL_HERE());                                                    \
    } while (0)

#define ZEL_PANIC(S, ...) ::zel::panic_at<S>(ZEL_HERE() __VA_OPT__(, ) __VA_ARGS__)
