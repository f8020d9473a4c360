// A lock the holding thread may take again: the owner's ThreadId (0 when
// free), the futex mutex, the recursion depth, then the value. The standard
// output and error streams sit behind one, so formatting code that prints
// while a print is running on the same thread goes on instead of
// deadlocking. Generic and constant-initialisable; the guards give shared
// access only (the value is a cell when it must be changed).
#pragma once

#include <atomic>
#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"
#include "zel/system/thread/id.hpp"

namespace zel::sync::reentrant_lock {

// The calling thread's id, drawn on first use and kept in the thread's
// id word.
inline u64 current_thread_id() {
    u64 id = thread::current::id::ID;
    if (ZEL_UNLIKELY(id == 0)) {
        id = thread::id::ThreadId::new_().value;
        thread::current::id::ID = id;
    }
    return id;
}

template <typename T> class ReentrantLock;

template <typename T> class ReentrantLockGuard {
public:
    ReentrantLockGuard(ReentrantLockGuard&& o) : lock_(o.lock_) { o.lock_ = nullptr; }
    ReentrantLockGuard(const ReentrantLockGuard&) = delete;
    ReentrantLockGuard& operator=(const ReentrantLockGuard&) = delete;
    ReentrantLockGuard& operator=(ReentrantLockGuard&&) = delete;
    ~ReentrantLockGuard() {
        if (lock_ != nullptr) lock_->unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class ReentrantLock<T>;
    explicit ReentrantLockGuard(ReentrantLock<T>* l) : lock_(l) {}
    ReentrantLock<T>* lock_;
};

template <typename T> class ReentrantLock {
public:
    constexpr ReentrantLock()
        requires std::is_default_constructible_v<T>
        : data_() {}
    constexpr explicit ReentrantLock(T value) : data_(std::move(value)) {}
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    ReentrantLockGuard<T> lock() {
        u64 me = current_thread_id();
        // Only this thread ever stores its own id, so a relaxed load that
        // sees it proves the lock is held here.
        if (owner_.load(std::memory_order_relaxed) == me) {
            if (ZEL_UNLIKELY(lock_count_ == UINT32_MAX))
                panicking::panic("lock count overflow in reentrant mutex", ZEL_HERE());
            ++lock_count_;
        } else {
            mutex_.lock();
            owner_.store(me, std::memory_order_relaxed);
            lock_count_ = 1;
        }
        return ReentrantLockGuard<T>(this);
    }

    // Like lock, but nothing instead of blocking or of an overflowing count.
    Option<ReentrantLockGuard<T>> try_lock() {
        u64 me = current_thread_id();
        if (owner_.load(std::memory_order_relaxed) == me) {
            if (lock_count_ == UINT32_MAX) return None;
            ++lock_count_;
        } else {
            if (!mutex_.try_lock()) return None;
            owner_.store(me, std::memory_order_relaxed);
            lock_count_ = 1;
        }
        return Option<ReentrantLockGuard<T>>(ReentrantLockGuard<T>(this));
    }

    // For tests and tools: the state words.
    u64 owner() const { return owner_.load(std::memory_order_relaxed); }
    u32 lock_count() const { return lock_count_; }
    T& get_mut() { return data_; }

private:
    friend class ReentrantLockGuard<T>;
    void unlock() {
        if (--lock_count_ == 0) {
            owner_.store(0, std::memory_order_relaxed);
            mutex_.unlock();
        }
    }

    std::atomic<u64> owner_{0};
    sys::sync::mutex::futex::Mutex mutex_;
    u32 lock_count_ = 0;
    T data_;
};

}  // namespace zel::sync::reentrant_lock

namespace zel::sync {
using reentrant_lock::ReentrantLock;
using reentrant_lock::ReentrantLockGuard;
}  // namespace zel::sync
