// A global made on first use and never destroyed: other threads may still
// use it while the process exits, so no destructor may run at exit. A Once
// word and room for the value, both trivially destructible, so a constinit
// global of it registers nothing at exit.
#pragma once

#include <new>
#include <source_location>

#include "zel/base/core/types.hpp"
#include "zel/system/sys/sync/once/futex.hpp"

namespace zel::sync {

template <typename T> class LazyGlobal {
public:
    constexpr LazyGlobal() = default;
    LazyGlobal(const LazyGlobal&) = delete;
    LazyGlobal& operator=(const LazyGlobal&) = delete;

    // The value, made by f() (which returns a T) when nobody has made it.
    // A panic in f poisons the word; the next call panics at its caller.
    template <typename F> T& get_or_init(F&& f, std::source_location at = std::source_location::current()) {
        if (ZEL_UNLIKELY(!once_.is_completed()))
            once_.call(
                false, [&](sys::sync::once::futex::OnceState*) { new (storage_) T(f()); }, at);
        return *get_unchecked();
    }
    // The value; only once get_or_init has returned.
    T* get_unchecked() { return std::launder(reinterpret_cast<T*>(storage_)); }

private:
    sys::sync::once::futex::Once once_{};
    alignas(T) u8 storage_[sizeof(T)]{};
};

}  // namespace zel::sync
