/*
 * Forwards sleeping and yielding to the Unix layer, after converting the time to the form it
 * takes.
 */
#include "zel/system/thread/sleep.hpp"

#include "zel/system/sys/thread/sleep.hpp"

namespace zel::thread::functions {

void sleep(time::Duration dur) { sys::thread::unix_::sleep(dur.secs, dur.nanos); }

// 2500 ms gives 2 s and 500000000 ns; the largest remainder, 999, gives 999000000, which fits a
// u32.
void sleep_ms(u32 ms) { sys::thread::unix_::sleep(ms / 1000, (ms % 1000) * 1000000); }

void sleep_until(time::Instant deadline) {
    if (deadline.t.tv_sec < 0) return;
    sys::thread::unix_::sleep_until(deadline.t);
}

void yield_now() { sys::thread::unix_::yield_now(); }

}  // namespace zel::thread::functions
