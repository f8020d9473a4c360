#include "zel/system/sys/sync/condvar/futex.hpp"

#include "zel/system/sys/sync/futex/unix.hpp"

namespace zel::sys::sync::condvar::futex {

using sync::futex::unix_::futex_wait;

// The counter carries no data, so relaxed increments do: the mutex orders
// what the notifier wrote before the waiter reads it.
void Condvar::notify_one() {
    futex.fetch_add(1, std::memory_order_relaxed);
    sync::futex::unix_::futex_wake(&futex);
}

void Condvar::notify_all() {
    futex.fetch_add(1, std::memory_order_relaxed);
    sync::futex::unix_::futex_wake_all(&futex);
}

bool Condvar::wait_optional_timeout(mutex::futex::Mutex* mutex, Option<time::Duration> timeout) {
    u32 seen = futex.load(std::memory_order_relaxed);
    mutex->unlock();
    bool r = futex_wait(&futex, seen, timeout);
    mutex->lock();
    return r;
}

void Condvar::wait(mutex::futex::Mutex* mutex) { wait_optional_timeout(mutex, None); }

bool Condvar::wait_timeout(mutex::futex::Mutex* mutex, time::Duration timeout) {
    return wait_optional_timeout(mutex, timeout);
}

}  // namespace zel::sys::sync::condvar::futex
