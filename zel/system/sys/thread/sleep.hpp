// The kernel's sleeps and yield for thread::functions, on the monotonic
// clock.
#pragma once

#include "zel/system/sys/pal/unix/time.hpp"

namespace zel::sys::thread::unix_ {

// Sleeps secs seconds and nanos nanoseconds (below 10^9), continued after
// a signal.
void sleep(u64 secs, u32 nanos);
// Sleeps until the monotonic clock reaches deadline (tv_sec >= 0).
void sleep_until(const pal::unix_::time::Timespec& deadline);
void yield_now();

}  // namespace zel::sys::thread::unix_
