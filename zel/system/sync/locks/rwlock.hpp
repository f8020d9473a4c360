// The reader-writer lock behind both public families: the two raw words,
// the policy's flag (see mutex.hpp), then the value. Only a writer
// released during a panic poisons it, so read guards hold no record.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace zel::sync::locks {

template <typename T, typename P> class RwLock;

// Stands for one shared hold on the lock, released by the destructor. It gives out const access
// only, since other readers may be looking at the same value.
template <typename T, typename P> class RwLockReadGuard {
public:
    // Nulling the source leaves one guard to release the hold; without it both destructors would
    // call read_unlock. A moved-from guard must not be dereferenced.
    RwLockReadGuard(RwLockReadGuard&& o) : lock_(o.lock_) { o.lock_ = nullptr; }
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    RwLockReadGuard& operator=(const RwLockReadGuard&) = delete;
    RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
    ~RwLockReadGuard() {
        if (lock_ != nullptr) lock_->inner_.read_unlock();
    }

    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T, P>;
    explicit RwLockReadGuard(const RwLock<T, P>* l) : lock_(l) {}
    const RwLock<T, P>* lock_;
};

template <typename T, typename P> class RwLockWriteGuard {
public:
    // The record made at acquisition travels with the hold, so the final release passes that same
    // record to done().
    RwLockWriteGuard(RwLockWriteGuard&& o) : lock_(o.lock_), poison_(o.poison_) { o.lock_ = nullptr; }
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ == nullptr) return;
        // The flag is settled before the unlock: in the other order, the next holder could get in
        // and read it too early.
        lock_->poison_.done(poison_);
        lock_->inner_.write_unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T, P>;
    // The lock must already be held here, because the destructor releases it unconditionally
    // unless the guard is moved from.
    explicit RwLockWriteGuard(RwLock<T, P>* l) : lock_(l), poison_(l->poison_.guard()) {}
    RwLock<T, P>* lock_;
    [[no_unique_address]] typename P::Guard poison_;
};

template <typename T, typename P> class RwLock {
public:
    using ReadGuard = RwLockReadGuard<T, P>;
    using WriteGuard = RwLockWriteGuard<T, P>;

    constexpr RwLock()
        requires std::is_default_constructible_v<T>
        : data_() {}
    constexpr explicit RwLock(T value) : data_(std::move(value)) {}
    // Guards keep a plain pointer to the lock, so it must stay in place and outlive them.
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    typename P::template LockResult<ReadGuard> read() const {
        inner_.read();
        // The flag is looked at only after the lock is taken, and the guard is built whatever it
        // says.
        return P::lock_result(poison_, ReadGuard(this));
    }
    typename P::template TryLockResult<ReadGuard> try_read() const {
        // No guard may be built on this path: its destructor would release a hold that was never
        // obtained.
        if (!inner_.try_read()) return P::template would_block<ReadGuard>();
        return P::try_lock_result(poison_, ReadGuard(this));
    }
    typename P::template LockResult<WriteGuard> write() {
        inner_.write();
        return P::lock_result(poison_, WriteGuard(this));
    }
    typename P::template TryLockResult<WriteGuard> try_write() {
        if (!inner_.try_write()) return P::template would_block<WriteGuard>();
        return P::try_lock_result(poison_, WriteGuard(this));
    }
    bool is_poisoned() const
        requires P::POISONS
    {
        return poison_.get();
    }
    // Takes no lock and leaves the value as it is; the caller decides whether the data is still
    // usable.
    void clear_poison()
        requires P::POISONS
    {
        poison_.clear();
    }
    // Does no locking, so the caller must ensure that no guard is alive and no other thread uses
    // the lock.
    decltype(auto) get_mut() { return P::get_mut(poison_, &data_); }

private:
    friend class RwLockReadGuard<T, P>;
    friend class RwLockWriteGuard<T, P>;

    // Readers change the words through a shared lock.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    [[no_unique_address]] typename P::Flag poison_;
    T data_;
};

}  // namespace zel::sync::locks
