// A value made on first use: a Once and storage that first holds the
// initialiser, then the value. A panicking initialiser is never called
// again; every later access panics instead.
#pragma once

#include <source_location>
#include <type_traits>
#include <utility>

#include "zel/system/sys/sync/once/futex.hpp"

namespace zel::sync::lazy_lock {

// "LazyLock instance has previously been poisoned"
[[noreturn]] ZEL_API ZEL_COLD void panic_poisoned() ZEL_LINK("_ZN3zel4sync9lazy_lock14panic_poisonedE");

template <typename T, typename F> class LazyLock {
    using OnceState = sys::sync::once::futex::OnceState;
    using ExclusiveState = sys::sync::once::futex::ExclusiveState;

public:
    constexpr explicit LazyLock(F f) : init_(std::move(f)) {}
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;
    constexpr ~LazyLock()
        requires(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<F>)
    = default;
    ~LazyLock()
        requires(!(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<F>))
    {
        switch (once_.state()) {
            case ExclusiveState::Incomplete: init_.~F(); break;
            case ExclusiveState::Complete: value_.~T(); break;
            case ExclusiveState::Poisoned: break;  // both are gone
        }
    }

    T& force(std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(once_.is_completed())) return value_;
        auto run = [this](OnceState* s) {
            if (s->is_poisoned()) panic_poisoned();
            F f = std::move(init_);
            init_.~F();
            new (&value_) T(std::move(f)());
        };
        panic::Location loc = sys::sync::once::futex::location_of(at);
        once_.call(true, dyn_fn<void, OnceState*>(run), &loc);
        return value_;
    }
    T& operator*() { return force(); }
    T* operator->() { return &force(); }

    sys::sync::once::futex::Once& raw() { return once_; }

private:
    sys::sync::once::futex::Once once_;
    union {
        F init_;
        T value_;
    };
};

}  // namespace zel::sync::lazy_lock

namespace zel::sync {
using lazy_lock::LazyLock;
}  // namespace zel::sync
