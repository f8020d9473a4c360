// The poisoning mutex: the raw mutex word, the poison flag, then the value.
// Generic, so compiled into its users; only the raw slow paths are in the
// library.
#pragma once

#include <utility>

#include "zel/system/sync/poison.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::sync::poison::condvar { class Condvar; }

namespace zel::sync::poison::mutex {

template <typename T>
class Mutex;

template <typename T>
class MutexGuard {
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
    friend class Mutex<T>;
    friend class poison::condvar::Condvar;
    explicit MutexGuard(Mutex<T>* m) : lock_(m), poison_(m->poison_.guard()) {}

    Mutex<T>* lock_;
    Guard poison_;
};

template <typename T>
class Mutex {
public:
    constexpr Mutex() requires std::is_default_constructible_v<T> : data_() {}
    constexpr explicit Mutex(T value) : data_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until the lock is ours. A poisoned lock is still taken; the
    // guard then comes inside the error.
    LockResult<MutexGuard<T>> lock() {
        inner_.lock();
        return map_result(poison_.get(), MutexGuard<T>(this));
    }
    TryLockResult<MutexGuard<T>> try_lock() {
        using R = TryLockResult<MutexGuard<T>>;
        if (!inner_.try_lock()) return R::err(TryLockError<MutexGuard<T>>::would_block());
        MutexGuard<T> g(this);
        if (poison_.get())
            return R::err(TryLockError<MutexGuard<T>>::poisoned(PoisonError<MutexGuard<T>>{std::move(g)}));
        return R::ok(std::move(g));
    }
    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() { poison_.clear(); }
    // Exclusive access needs no locking; the flag is still reported.
    LockResult<T*> get_mut() { return map_result<T*>(poison_.get(), &data_); }

    sys::sync::mutex::futex::Mutex& raw() { return inner_; }

private:
    friend class MutexGuard<T>;
    friend class poison::condvar::Condvar;

    sys::sync::mutex::futex::Mutex inner_;
    Flag poison_;
    T data_;
};

}  // namespace zel::sync::poison::mutex

namespace zel::sync::poison {
using mutex::Mutex;
using mutex::MutexGuard;
}  // namespace zel::sync::poison
