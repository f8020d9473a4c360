/*
 * Puts threads to sleep on a 32-bit word and wakes them through the raw futex system call.
 * futex_wait fixes its deadline once, then alternates between checking the word and sleeping. A
 * notifier has to change the word before it calls a wake function: the kernel compares the word
 * with expected before it sleeps, so a late sleeper returns at once.
 */
#include "zel/system/sys/sync/futex/unix.hpp"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zel::sys::sync::futex::unix_ {

Option<struct timespec> deadline_after(struct timespec now, time::Duration timeout) {
    // Seconds are signed 64-bit in the kernel's clock value.
    if (timeout.secs > static_cast<u64>(INT64_MAX)) return None;
    i64 secs;
    if (__builtin_add_overflow(static_cast<i64>(now.tv_sec), static_cast<i64>(timeout.secs), &secs)) return None;
    // With both parts below one second, a single carry is enough: 700,000,000 + 600,000,000 ns
    // becomes one more second and 300,000,000 ns.
    long nsec = now.tv_nsec + static_cast<long>(timeout.nanos);
    if (nsec >= static_cast<long>(time::NANOS_PER_SEC)) {
        if (__builtin_add_overflow(secs, i64{1}, &secs)) return None;
        nsec -= static_cast<long>(time::NANOS_PER_SEC);
    }
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(secs);
    t.tv_nsec = nsec;
    return t;
}

bool futex_wait(const std::atomic<u32>* word, u32 expected, Option<time::Duration> timeout) {
    Option<struct timespec> deadline;
    if (timeout.is_some()) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        deadline = deadline_after(now, timeout.value());
    }
    // A null deadline waits without limit, both for no time-out and for one that overflowed.
    const struct timespec* dl = deadline.is_some() ? &deadline.value() : nullptr;
    for (;;) {
        if (word->load(std::memory_order_relaxed) != expected) return true;
        // The bitset form with every bit set waits like FUTEX_WAIT but takes
        // an absolute deadline.
        long r = ::syscall(SYS_futex, reinterpret_cast<const u32*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                           expected, dl, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r >= 0) return true;
        int e = errno;
        if (e == ETIMEDOUT) return false;
        if (e == EINTR) continue;
        return true;  // EAGAIN: the value changed before we slept
    }
}

bool futex_wake(const std::atomic<u32>* word) {
    return ::syscall(SYS_futex, reinterpret_cast<const u32*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

// The count is an upper bound on the waiters woken.
void futex_wake_all(const std::atomic<u32>* word) {
    ::syscall(SYS_futex, reinterpret_cast<const u32*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX);
}

}  // namespace zel::sys::sync::futex::unix_
