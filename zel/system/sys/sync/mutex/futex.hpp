// The raw futex mutex: 0 unlocked, 1 locked, 2 locked with possible
// sleepers. Programs inline lock/unlock, so these fast paths are fixed.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::sys::sync::mutex::futex {

inline constexpr u32 UNLOCKED = 0;
inline constexpr u32 LOCKED = 1;
inline constexpr u32 CONTENDED = 2;

struct Mutex {
    std::atomic<u32> futex{UNLOCKED};

    bool try_lock() {
        u32 expected = UNLOCKED;
        return futex.compare_exchange_strong(expected, LOCKED, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void lock() {
        if (!try_lock()) lock_contended();
    }
    void unlock() {
        // Only a contended word can have sleepers, so 1 -> 0 skips the call.
        if (futex.exchange(UNLOCKED, std::memory_order_release) == CONTENDED) wake();
    }

    ZEL_API ZEL_COLD void lock_contended() ZEL_LINK("_ZN3zel3sys4sync5mutex5futex5Mutex14lock_contendedE");
    ZEL_API ZEL_COLD void wake() ZEL_LINK("_ZN3zel3sys4sync5mutex5futex5Mutex4wakeE");
};
static_assert(sizeof(Mutex) == 4);

}  // namespace zel::sys::sync::mutex::futex
