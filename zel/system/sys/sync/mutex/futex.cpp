#include "zel/system/sys/sync/mutex/futex.hpp"

#include "zel/system/sys/sync/futex/unix.hpp"
#include "zel/system/sys/sync/spin.hpp"

namespace zel::sys::sync::mutex::futex {

namespace {
// Spins while the lock is held and nobody sleeps: the holder is likely to
// let go soon, and a sleeper would need the kernel to hand it over.
u32 spin(const std::atomic<u32>& w) {
    return spin_until(w, [](u32 s) { return s != LOCKED; });
}
}  // namespace

void Mutex::lock_contended() {
    u32 s = spin(futex);
    if (s == UNLOCKED && futex.compare_exchange_strong(s, LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    for (;;) {
        // We may have sleepers behind us, so we take it as contended; that
        // costs at most one needless wake at our unlock.
        if (s != CONTENDED && futex.exchange(CONTENDED, std::memory_order_acquire) == UNLOCKED) return;
        sync::futex::unix_::futex_wait(&futex, CONTENDED, None);
        s = spin(futex);
    }
}

void Mutex::wake() { sync::futex::unix_::futex_wake(&futex); }

}  // namespace zel::sys::sync::mutex::futex
