// The mutex behind both public families, sync::poison and sync::nonpoison:
// the raw mutex word, the policy's flag, then the value. The policy P
// decides what a lock step answers (the guard itself, or the guard inside
// a poison error) and what a guard records: poison::Policy (poison.hpp)
// and nonpoison::Policy (nonpoison.hpp). The non-poisoning policy's flag is empty
// and takes no room, so both layouts are those of the two families.
// Generic, so compiled into its users; only the raw slow paths are in the
// library.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::sync::locks {

template <typename T, typename P> class Mutex;
template <typename P> class Condvar;

template <typename T, typename P> class MutexGuard {
public:
    MutexGuard(MutexGuard&& o) : lock_(o.lock_), poison_(o.poison_) { o.lock_ = nullptr; }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    MutexGuard& operator=(MutexGuard&&) = delete;
    ~MutexGuard() {
        if (lock_ == nullptr) return;
        lock_->poison_.done(poison_);
        lock_->inner_.unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class Mutex<T, P>;
    friend class Condvar<P>;
    explicit MutexGuard(Mutex<T, P>* m) : lock_(m), poison_(m->poison_.guard()) {}

    Mutex<T, P>* lock_;
    [[no_unique_address]] typename P::Guard poison_;
};

template <typename T, typename P> class Mutex {
public:
    using Guard = MutexGuard<T, P>;

    constexpr Mutex()
        requires std::is_default_constructible_v<T>
        : data_() {}
    constexpr explicit Mutex(T value) : data_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until the lock is ours. A poisoned lock is still taken; the
    // guard then comes inside the error.
    typename P::template LockResult<Guard> lock() {
        inner_.lock();
        return P::lock_result(poison_, Guard(this));
    }
    typename P::template TryLockResult<Guard> try_lock() {
        if (!inner_.try_lock()) return P::template would_block<Guard>();
        return P::try_lock_result(poison_, Guard(this));
    }
    bool is_poisoned() const
        requires P::POISONS
    {
        return poison_.get();
    }
    void clear_poison()
        requires P::POISONS
    {
        poison_.clear();
    }
    // Exclusive access needs no locking; a flag is still reported.
    decltype(auto) get_mut() { return P::get_mut(poison_, &data_); }

    sys::sync::mutex::futex::Mutex& raw()
        requires P::POISONS
    {
        return inner_;
    }

private:
    friend class MutexGuard<T, P>;
    friend class Condvar<P>;

    sys::sync::mutex::futex::Mutex inner_;
    [[no_unique_address]] typename P::Flag poison_;
    T data_;
};

}  // namespace zel::sync::locks
