#include "zel/system/sys/sync/thread_parking/futex.hpp"

#include "zel/system/sys/sync/futex/unix.hpp"

namespace zel::sys::sync::thread_parking::futex {

using sync::futex::unix_::futex_wait;

// Acquire on every consumption of a token pairs with the release of
// unpark, so what the unparking thread wrote is visible after park.
void Parker::park() {
    // NOTIFIED -> EMPTY consumes the token; EMPTY -> PARKED announces a sleep.
    if (state.fetch_sub(1, std::memory_order_acquire) == NOTIFIED) return;
    for (;;) {
        futex_wait(&state, PARKED, None);
        u32 expected = NOTIFIED;
        if (state.compare_exchange_strong(expected, EMPTY, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // Still PARKED: the wake-up was spurious.
    }
}

void Parker::park_timeout(time::Duration timeout) {
    if (state.fetch_sub(1, std::memory_order_acquire) == NOTIFIED) return;
    futex_wait(&state, PARKED, timeout);
    // Whatever woke us, the parker ends empty; a token that arrived is used.
    state.exchange(EMPTY, std::memory_order_acquire);
}

void Parker::unpark() {
    if (state.exchange(NOTIFIED, std::memory_order_release) == PARKED) sync::futex::unix_::futex_wake(&state);
}

}  // namespace zel::sys::sync::thread_parking::futex
