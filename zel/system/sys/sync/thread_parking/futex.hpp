// The thread parker: one word that the thread handle embeds. 0 empty,
// -1 the owner is parked (or about to sleep), 1 a wake-up token is pending.
// Only the owning thread parks; any thread may unpark.
#pragma once

#include <atomic>

#include "zel/base/time/duration.hpp"

namespace zel::sys::sync::thread_parking::futex {

inline constexpr u32 EMPTY = 0;
inline constexpr u32 PARKED = 0xFFFFFFFF;
inline constexpr u32 NOTIFIED = 1;

struct Parker {
    std::atomic<u32> state{EMPTY};

    // Returns once a token is consumed; spurious wake-ups sleep again.
    ZEL_API void park() ZEL_LINK("_ZN3zel3sys4sync14thread_parking5futex6Parker4parkE");
    // Returns when a token is consumed, the time runs out, or spuriously.
    ZEL_API void park_timeout(time::Duration timeout)
        ZEL_LINK("_ZN3zel3sys4sync14thread_parking5futex6Parker12park_timeoutE");
    // Leaves one token (several unparks leave one) and wakes the owner.
    ZEL_API void unpark() ZEL_LINK("_ZN3zel3sys4sync14thread_parking5futex6Parker6unparkE");
};
static_assert(sizeof(Parker) == 4);

}  // namespace zel::sys::sync::thread_parking::futex
