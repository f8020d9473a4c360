// Sleeping and yielding of the calling thread, on the monotonic clock.
#pragma once

#include "zel/base/time/duration.hpp"
#include "zel/system/time.hpp"

namespace zel::thread::functions {

// Sleeps for at least dur; a signal handler that interrupts the sleep does
// not shorten it. A zero duration returns without a system call.
ZEL_API void sleep(time::Duration dur) ZEL_LINK("_ZN3zel6thread9functions5sleepE");
// sleep for ms milliseconds.
ZEL_API void sleep_ms(u32 ms) ZEL_LINK("_ZN3zel6thread9functions8sleep_msE");
// Sleeps until the monotonic clock reaches deadline; a deadline before the
// clock's origin has passed and returns without a system call.
ZEL_API void sleep_until(time::Instant deadline) ZEL_LINK("_ZN3zel6thread9functions11sleep_untilE");
// Offers the processor to another thread.
ZEL_API void yield_now() ZEL_LINK("_ZN3zel6thread9functions9yield_nowE");

}  // namespace zel::thread::functions
