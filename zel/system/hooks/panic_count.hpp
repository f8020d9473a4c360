// Upward hook: the process-wide panic count, whose always-abort bit a
// forked child sets before exec, so that any panic there aborts at once.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::panicking::panic_count {

// Bits 0-62: panics in progress over all threads. Bit 63: every panic
// aborts (set in a forked child before exec). Relaxed accesses only.
ZEL_API extern constinit std::atomic<u64> GLOBAL_PANIC_COUNT;
inline constexpr u64 ALWAYS_ABORT_BIT = u64{1} << 63;

}  // namespace zel::panicking::panic_count
