// The non-poisoning condition variable: the raw counter, waiting with a
// non-poisoning mutex's guard, which stays with the caller.
#pragma once

#include "zel/system/sync/nonpoison/mutex.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"

namespace zel::sync::nonpoison::condvar {

class Condvar {
public:
    constexpr Condvar() = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

    template <typename T>
    void wait(mutex::MutexGuard<T>& guard) {
        inner_.wait(&guard.lock_->inner_);
    }
    template <typename T, typename P>
    void wait_while(mutex::MutexGuard<T>& guard, P pred) {
        while (pred(guard.lock_->data_)) inner_.wait(&guard.lock_->inner_);
    }
    // False when the time-out expired.
    template <typename T>
    bool wait_timeout(mutex::MutexGuard<T>& guard, time::Duration timeout) {
        return inner_.wait_timeout(&guard.lock_->inner_, timeout);
    }

private:
    sys::sync::condvar::futex::Condvar inner_;
};
static_assert(sizeof(Condvar) == 4);

}  // namespace zel::sync::nonpoison::condvar

namespace zel::sync::nonpoison {
using condvar::Condvar;
}  // namespace zel::sync::nonpoison
