// The poisoning condition variable: the raw counter, waiting with a
// poisoning mutex's guard and reporting that mutex's flag on return.
#pragma once

#include <utility>

#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sync/poison/mutex.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"

namespace zel::sync::poison::condvar {

struct WaitTimeoutResult {
    bool timed_out_;
    bool timed_out() const { return timed_out_; }
};

template <typename T>
struct TimeoutGuard {
    mutex::MutexGuard<T> guard;
    WaitTimeoutResult result;
};

class Condvar {
public:
    constexpr Condvar() = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

    // Sleeps until notified (or spuriously) with the mutex released, and
    // returns with it held again.
    template <typename T>
    LockResult<mutex::MutexGuard<T>> wait(mutex::MutexGuard<T> guard) {
        mutex::Mutex<T>* m = guard.lock_;
        inner_.wait(&m->inner_);
        return map_result(m->poison_.get(), std::move(guard));
    }
    // Waits while pred(value) holds, so spurious wake-ups do not show.
    template <typename T, typename P>
    LockResult<mutex::MutexGuard<T>> wait_while(mutex::MutexGuard<T> guard, P pred) {
        mutex::Mutex<T>* m = guard.lock_;
        while (pred(m->data_)) inner_.wait(&m->inner_);
        return map_result(m->poison_.get(), std::move(guard));
    }
    template <typename T>
    LockResult<TimeoutGuard<T>> wait_timeout(mutex::MutexGuard<T> guard, time::Duration timeout) {
        mutex::Mutex<T>* m = guard.lock_;
        bool in_time = inner_.wait_timeout(&m->inner_, timeout);
        return map_result(m->poison_.get(), TimeoutGuard<T>{std::move(guard), WaitTimeoutResult{!in_time}});
    }

    sys::sync::condvar::futex::Condvar& raw() { return inner_; }

private:
    sys::sync::condvar::futex::Condvar inner_;
};
static_assert(sizeof(Condvar) == 4);

// "Condvar { .. }"
ZEL_API fmt::Result debug_condvar(const Condvar* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync6poison7condvar81_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..poison..condvar..Condvar$GT$3fmtE");

}  // namespace zel::sync::poison::condvar

namespace zel::sync::poison {
using condvar::Condvar;
using condvar::WaitTimeoutResult;
}  // namespace zel::sync::poison

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<sync::poison::condvar::Condvar> {
    static constexpr auto fn = &sync::poison::condvar::debug_condvar;
};
}  // namespace zel::fmt
