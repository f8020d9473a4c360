#include "zel/system/sys/sync/futex/unix.hpp"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zel::sys::sync::futex::unix {

bool futex_wait(const std::atomic<u32>* word, u32 expected, const u64* timeout_ns) {
    // An absolute deadline, so spurious wake-ups do not stretch the wait.
    struct timespec deadline;
    struct timespec* dl = nullptr;
    if (timeout_ns != nullptr) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        u64 secs = *timeout_ns / 1000000000u;
        long nsec = now.tv_nsec + static_cast<long>(*timeout_ns % 1000000000u);
        long long s;
        bool overflow = __builtin_add_overflow(static_cast<long long>(now.tv_sec),
                                               static_cast<long long>(secs), &s) ||
                        secs > static_cast<u64>(INT64_MAX);
        if (nsec >= 1000000000L) {
            nsec -= 1000000000L;
            overflow = overflow || __builtin_add_overflow(s, 1LL, &s);
        }
        if (!overflow) {  // an overflowing deadline means no deadline
            deadline.tv_sec = static_cast<time_t>(s);
            deadline.tv_nsec = nsec;
            dl = &deadline;
        }
    }
    for (;;) {
        if (word->load(std::memory_order_relaxed) != expected) return true;
        long r = ::syscall(SYS_futex, reinterpret_cast<const u32*>(word),
                           FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, dl, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r < 0 && errno == EINTR) continue;
        return !(r < 0 && errno == ETIMEDOUT);
    }
}

bool futex_wake(const std::atomic<u32>* word) {
    return ::syscall(SYS_futex, reinterpret_cast<const u32*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

void futex_wake_all(const std::atomic<u32>* word) {
    ::syscall(SYS_futex, reinterpret_cast<const u32*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX);
}

}  // namespace zel::sys::sync::futex::unix
