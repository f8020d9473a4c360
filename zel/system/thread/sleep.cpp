#include "zel/system/thread/sleep.hpp"

#include <sched.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "zel/base/panic/panic.hpp"

namespace zel::thread::functions {

namespace {

// Sleeps secs seconds and nanos nanoseconds (below 10^9) in pieces that fit
// the kernel's signed seconds. clock_nanosleep writes the time still to go
// into the remainder when a signal interrupts it; the request buffer doubles
// as the remainder, so an interrupted piece goes on from what is left.
void sleep_for(u64 secs, long nanos) {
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

}  // namespace

void sleep(time::Duration dur) { sleep_for(dur.secs, static_cast<long>(dur.nanos)); }

void sleep_ms(u32 ms) { sleep_for(ms / 1000, static_cast<long>(ms % 1000) * 1000000); }

void sleep_until(time::Instant deadline) {
    if (deadline.t.tv_sec < 0) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline.t.tv_sec);
    ts.tv_nsec = static_cast<long>(deadline.t.tv_nsec);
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

}  // namespace zel::thread::functions
