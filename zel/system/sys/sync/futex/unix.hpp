// Linux private futexes: the only way the library's primitives block.
#pragma once

#include <atomic>
#include <ctime>

#include "zel/base/core/option.hpp"
#include "zel/base/time/duration.hpp"

namespace zel::sys::sync::futex::unix_ {

// Waits while the word holds expected. Returns false only when the time-out
// expired; a wake-up, a changed value and a spurious return all give true.
// The time-out becomes an absolute CLOCK_MONOTONIC deadline, so retries
// after EINTR do not stretch it; a deadline that overflows means none.
bool futex_wait(const std::atomic<u32>* word, u32 expected, Option<time::Duration> timeout);
// Wakes at most one waiter; true when the kernel woke one.
bool futex_wake(const std::atomic<u32>* word);
// Wakes every waiter.
void futex_wake_all(const std::atomic<u32>* word);

// now + timeout, or None when the seconds overflow.
Option<struct timespec> deadline_after(struct timespec now, time::Duration timeout);

}  // namespace zel::sys::sync::futex::unix_
