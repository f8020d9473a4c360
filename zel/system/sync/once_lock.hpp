// A cell written once: a Once word and a slot that holds the value exactly
// when the word says complete. A failed or panicking initialiser leaves the
// word poisoned and the slot empty, and the next caller runs its own
// initialiser (initialisation always ignores poisoning).
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/system/sys/sync/once/futex.hpp"

namespace zel::sync::once_lock {

template <typename T> class OnceLock {
    using RawOnce = sys::sync::once::futex::Once;
    using OnceState = sys::sync::once::futex::OnceState;

public:
    constexpr OnceLock() : empty_() {}
    OnceLock(const OnceLock&) = delete;
    OnceLock& operator=(const OnceLock&) = delete;
    constexpr ~OnceLock()
        requires std::is_trivially_destructible_v<T>
    = default;
    ~OnceLock()
        requires(!std::is_trivially_destructible_v<T>)
    {
        // Nobody else can reach the cell now; a running or queued word here
        // is a broken invariant and panics.
        if (once_.state() == sys::sync::once::futex::ExclusiveState::Complete) value_.~T();
    }

    bool is_initialized() const { return once_.is_completed(); }
    // The value, or null while the cell is empty.
    T* get() { return once_.is_completed() ? &value_ : nullptr; }
    const T* get() const { return once_.is_completed() ? &value_ : nullptr; }

    // Stores v unless a value is there already; then v comes back.
    Result<Unit, T> set(T v, std::source_location at = std::source_location::current()) {
        Option<T> slot(std::move(v));
        get_or_init([&] { return slot.take(); }, at);
        if (slot.is_some()) return Result<Unit, T>::err(slot.take());
        return Result<Unit, T>::ok(Unit{});
    }

    // The value, made by f() when the cell is empty.
    template <typename F> T& get_or_init(F&& f, std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(once_.is_completed())) return value_;
        auto run = [&](OnceState*) { new (&value_) T(std::forward<F>(f)()); };
        initialize(run, at);
        return value_;
    }

    // f() returns Result<T, E>; an error leaves the cell empty and is
    // returned.
    template <typename F>
    auto get_or_try_init(F&& f, std::source_location at = std::source_location::current())
        -> Result<T*, typename std::remove_cvref_t<decltype(f().error())>> {
        using E = typename std::remove_cvref_t<decltype(f().error())>;
        if (ZEL_LIKELY(once_.is_completed())) return Result<T*, E>::ok(&value_);
        Option<E> error;
        auto run = [&](OnceState* s) {
            auto r = std::forward<F>(f)();
            if (r.is_ok()) {
                new (&value_) T(std::move(r.value()));
            } else {
                error = std::move(r.error());
                s->poison();
            }
        };
        initialize(run, at);
        if (error.is_some()) return Result<T*, E>::err(error.take());
        return Result<T*, E>::ok(&value_);
    }

    // Empties the cell and gives back the value it held.
    Option<T> take() {
        if (!once_.is_completed()) return None;
        Option<T> v(std::move(value_));
        value_.~T();
        once_.set_state(sys::sync::once::futex::ExclusiveState::Incomplete);
        return v;
    }

    RawOnce& raw() { return once_; }

private:
    template <typename Run> void initialize(Run& run, const std::source_location& at) {
        panic::Location loc = sys::sync::once::futex::location_of(at);
        once_.call(true, dyn_fn<void, OnceState*>(run), &loc);
    }

    RawOnce once_;
    union {
        char empty_;
        T value_;
    };
};

}  // namespace zel::sync::once_lock

namespace zel::sync {
using once_lock::OnceLock;
}  // namespace zel::sync
