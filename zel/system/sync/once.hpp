// The public one-time initialiser over the raw Once word. call_once runs its
// closure once; after a closure panicked the Once is poisoned, call_once
// panics and call_once_force runs again with the state saying so.
#pragma once

#include <source_location>
#include <utility>

#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sys/sync/once/futex.hpp"

namespace zel::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

class Once {
public:
    constexpr Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    bool is_completed() const { return inner_.is_completed(); }

    // f() runs unless the Once is complete; panics when it is poisoned.
    template <typename F> void call_once(F&& f, std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(inner_.is_completed())) return;
        auto run = [&f](OnceState*) { std::forward<F>(f)(); };
        panic::Location loc = sys::sync::once::futex::location_of(at);
        inner_.call(false, dyn_fn<void, OnceState*>(run), &loc);
    }
    // f(state) runs unless the Once is complete, also after a poisoning run.
    template <typename F> void call_once_force(F&& f, std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(inner_.is_completed())) return;
        auto run = [&f](OnceState* s) { std::forward<F>(f)(*s); };
        panic::Location loc = sys::sync::once::futex::location_of(at);
        inner_.call(true, dyn_fn<void, OnceState*>(run), &loc);
    }
    // Blocks until complete; panics when it is (or becomes) poisoned.
    void wait(std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(inner_.is_completed())) return;
        panic::Location loc = sys::sync::once::futex::location_of(at);
        inner_.wait(false, &loc);
    }
    // Blocks until complete, waiting through poisoned states.
    void wait_force(std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(inner_.is_completed())) return;
        panic::Location loc = sys::sync::once::futex::location_of(at);
        inner_.wait(true, &loc);
    }

    sys::sync::once::futex::Once& raw() { return inner_; }

private:
    sys::sync::once::futex::Once inner_;
};
static_assert(sizeof(Once) == 4);

// "Once { .. }"
ZEL_API fmt::Result debug_once(const Once* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync4once67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..once..Once$GT$3fmtE");
// "OnceState { poisoned: <bool> }"
ZEL_API fmt::Result debug_once_state(const OnceState* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync4once72_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..once..OnceState$GT$3fmtE");

}  // namespace zel::sync::once

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<sync::once::Once> {
    static constexpr auto fn = &sync::once::debug_once;
};
template <> struct Debug<sync::once::OnceState> {
    static constexpr auto fn = &sync::once::debug_once_state;
};
}  // namespace zel::fmt
