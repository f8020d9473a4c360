#include "zel/system/sys/sync/mutex/futex.hpp"

#include "zel/base/core/spin_hint.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"

namespace zel::sys::sync::mutex::futex {

namespace {
// Spins at most 100 rounds while the lock is held without sleepers.
u32 spin(const std::atomic<u32>& state) {
    u32 s = state.load(std::memory_order_relaxed);
    for (int i = 0; i < 100 && s == 1; ++i) {
        arch::spin_loop_hint();
        s = state.load(std::memory_order_relaxed);
    }
    return s;
}
}  // namespace

void Mutex::lock_contended() {
    u32 s = spin(state);
    if (s == 0) {
        if (state.compare_exchange_strong(s, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    for (;;) {
        // Marking it contended may cause one needless wake later.
        if (s != 2 && state.exchange(2, std::memory_order_acquire) == 0) return;
        sync::futex::unix::futex_wait(&state, 2);
        s = spin(state);
    }
}

void Mutex::wake() { sync::futex::unix::futex_wake(&state); }

}  // namespace zel::sys::sync::mutex::futex
