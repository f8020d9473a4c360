// The raw condition variable: one counter that every notification
// increments. A waiter reads it before it unlocks the mutex and sleeps only
// while it is unchanged, so a notification in between is not lost.
#pragma once

#include <atomic>

#include "zel/base/core/option.hpp"
#include "zel/base/time/duration.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::sys::sync::condvar::futex {

struct Condvar {
    std::atomic<u32> futex{0};

    ZEL_API void notify_one() ZEL_LINK("_ZN3zel3sys4sync7condvar5futex7Condvar10notify_oneE");
    ZEL_API void notify_all() ZEL_LINK("_ZN3zel3sys4sync7condvar5futex7Condvar10notify_allE");
    // Unlocks the mutex, sleeps, locks it again. Wake-ups may be spurious.
    ZEL_API void wait(mutex::futex::Mutex* mutex) ZEL_LINK("_ZN3zel3sys4sync7condvar5futex7Condvar4waitE");
    // As wait; false when the time-out expired.
    ZEL_API bool wait_timeout(mutex::futex::Mutex* mutex, time::Duration timeout)
        ZEL_LINK("_ZN3zel3sys4sync7condvar5futex7Condvar12wait_timeoutE");
    bool wait_optional_timeout(mutex::futex::Mutex* mutex, Option<time::Duration> timeout);
};
static_assert(sizeof(Condvar) == 4);

}  // namespace zel::sys::sync::condvar::futex
