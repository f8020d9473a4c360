// The raw futex mutex: 0 unlocked, 1 locked, 2 locked with possible
// sleepers. Programs inline lock/unlock, so these fast paths are fixed.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::sys::sync::mutex::futex {

struct Mutex {
    std::atomic<u32> state{0};

    bool try_lock() {
        u32 expected = 0;
        return state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void lock() {
        if (!try_lock()) lock_contended();
    }
    void unlock() {
        if (state.exchange(0, std::memory_order_release) == 2) wake();
    }

    void lock_contended();
    void wake();
};

}  // namespace zel::sys::sync::mutex::futex
