#include "zel/system/sys/thread/sleep.hpp"

#include <sched.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "zel/base/panic/panic.hpp"

namespace zel::sys::thread::unix_ {

// In pieces that fit the kernel's signed seconds. clock_nanosleep writes
// the time still to go into the remainder when a signal interrupts it; the
// request buffer doubles as the remainder, so an interrupted piece goes on
// from what is left.
void sleep(u64 secs, u32 nanos_in) {
    long nanos = static_cast<long>(nanos_in);
    while (secs > 0 || nanos > 0) {
        u64 s = secs < static_cast<u64>(LLONG_MAX) ? secs : static_cast<u64>(LLONG_MAX);
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(s);
        ts.tv_nsec = nanos;
        secs -= s;
        int r = ::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts);
        if (r == 0) {
            nanos = 0;
        } else {
            ZEL_ASSERT_EQ(r, EINTR);
            secs += static_cast<u64>(ts.tv_sec);
            nanos = ts.tv_nsec;
        }
    }
}

void sleep_until(const pal::unix_::time::Timespec& deadline) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline.tv_sec);
    ts.tv_nsec = static_cast<long>(deadline.tv_nsec);
    // An absolute deadline stays the same however often a signal interrupts.
    for (;;) {
        int r = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (r == 0) return;
        ZEL_ASSERT_EQ_MSG(r, EINTR,
                          "timespec is in range,\n                         clockid is valid and kernel should "
                          "support it");
    }
}

void yield_now() { (void)::sched_yield(); }

}  // namespace zel::sys::thread::unix_
