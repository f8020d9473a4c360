// Linux private futexes: the only way the library's primitives block.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::sys::sync::futex::unix {

// Waits while the word holds expected. Returns false only when the time-out
// (absolute CLOCK_MONOTONIC deadline, none when timeout_ns is null) expired.
bool futex_wait(const std::atomic<u32>* word, u32 expected, const u64* timeout_ns = nullptr);
// Wakes at most one waiter; true when one was woken.
bool futex_wake(const std::atomic<u32>* word);
void futex_wake_all(const std::atomic<u32>* word);

}  // namespace zel::sys::sync::futex::unix
