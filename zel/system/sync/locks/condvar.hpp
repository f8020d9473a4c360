// The condition variable behind both public families: the raw counter,
// waiting with a guard of the same family's mutex. A poisoning one takes
// the guard and hands it back inside the lock result, so the caller learns
// the mutex's flag; a non-poisoning one borrows the guard, which stays with
// the caller.
#pragma once

#include <utility>

#include "zel/base/time/duration.hpp"
#include "zel/system/sync/locks/mutex.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"

namespace zel::sync::locks {

struct WaitTimeoutResult {
    bool timed_out_;
    bool timed_out() const { return timed_out_; }
};

template <typename G> struct TimeoutGuard {
    G guard;
    WaitTimeoutResult result;
};

template <typename P> class Condvar {
public:
    template <typename T> using Guard = MutexGuard<T, P>;

    constexpr Condvar() = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

    // Sleeps until notified (or spuriously) with the mutex released, and
    // returns with it held again.
    template <typename T>
    typename P::template LockResult<Guard<T>> wait(Guard<T> guard)
        requires P::POISONS
    {
        inner_.wait(&guard.lock_->inner_);
        return P::lock_result(guard.lock_->poison_, std::move(guard));
    }
    template <typename T>
    void wait(Guard<T>& guard)
        requires(!P::POISONS)
    {
        inner_.wait(&guard.lock_->inner_);
    }

    // Waits while pred(value) holds, so spurious wake-ups do not show.
    template <typename T, typename F>
    typename P::template LockResult<Guard<T>> wait_while(Guard<T> guard, F pred)
        requires P::POISONS
    {
        wait_while_raw(guard, pred);
        return P::lock_result(guard.lock_->poison_, std::move(guard));
    }
    template <typename T, typename F>
    void wait_while(Guard<T>& guard, F pred)
        requires(!P::POISONS)
    {
        wait_while_raw(guard, pred);
    }

    template <typename T>
    typename P::template LockResult<TimeoutGuard<Guard<T>>> wait_timeout(Guard<T> guard, time::Duration timeout)
        requires P::POISONS
    {
        bool in_time = inner_.wait_timeout(&guard.lock_->inner_, timeout);
        auto* m = guard.lock_;
        return P::lock_result(m->poison_, TimeoutGuard<Guard<T>>{std::move(guard), WaitTimeoutResult{!in_time}});
    }
    // False when the time-out expired.
    template <typename T>
    bool wait_timeout(Guard<T>& guard, time::Duration timeout)
        requires(!P::POISONS)
    {
        return inner_.wait_timeout(&guard.lock_->inner_, timeout);
    }

    sys::sync::condvar::futex::Condvar& raw()
        requires P::POISONS
    {
        return inner_;
    }

private:
    template <typename T, typename F> void wait_while_raw(Guard<T>& guard, F& pred) {
        while (pred(guard.lock_->data_)) inner_.wait(&guard.lock_->inner_);
    }

    sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace zel::sync::locks
