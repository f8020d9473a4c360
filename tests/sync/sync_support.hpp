// Small tools of the synchronisation tests: waiting for a word to reach a
// value, and proving that a thread sleeps on a futex word.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

namespace sync_test {

// Polls until pred() holds; false after 20 s (a hung test, not a speed limit).
template <typename P> bool eventually(P pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline bool word_is(const std::atomic<uint32_t>& w, uint32_t v) {
    return eventually([&] { return w.load() == v; });
}

// One raw FUTEX_WAKE of up to n waiters; the number the kernel woke.
inline long kernel_wake(const std::atomic<uint32_t>* w, int n) {
    return syscall(SYS_futex, reinterpret_cast<const uint32_t*>(w), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, n);
}
inline bool kernel_wake_one(const std::atomic<uint32_t>* w) { return kernel_wake(w, 1) > 0; }

// Waits until n threads sleep on w at the same time (and wakes them
// spuriously). False if that never happens.
inline bool all_asleep(const std::atomic<uint32_t>* w, int n) {
    return eventually([&] { return kernel_wake(w, INT_MAX) == n; });
}

// Waits until n threads sleep on w, without waking them: requeueing the
// sleepers of w onto w itself moves nobody and returns how many there are.
inline bool asleep_quietly(const std::atomic<uint32_t>* w, int n) {
    auto* u = reinterpret_cast<const uint32_t*>(w);
    return eventually(
        [&] { return syscall(SYS_futex, u, FUTEX_CMP_REQUEUE | FUTEX_PRIVATE_FLAG, 0, INT_MAX, u, w->load()) == n; });
}

// Waits until some thread sleeps on w and wakes it without changing the
// word: a spurious wake-up. False if nobody ever slept there.
inline bool spurious_wake(const std::atomic<uint32_t>* w) {
    return eventually([&] { return kernel_wake_one(w); });
}

}  // namespace sync_test
