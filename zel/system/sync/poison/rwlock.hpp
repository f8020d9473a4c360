// The poisoning reader-writer lock: the two raw words, the poison flag,
// then the value. Only a writer released during a panic poisons it.
#pragma once

#include <utility>

#include "zel/system/sync/poison.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace zel::sync::poison::rwlock {

template <typename T>
class RwLock;

template <typename T>
class RwLockReadGuard {
public:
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
    friend class RwLock<T>;
    explicit RwLockReadGuard(const RwLock<T>* l) : lock_(const_cast<RwLock<T>*>(l)) {}
    RwLock<T>* lock_;
};

template <typename T>
class RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& o) : lock_(o.lock_), poison_(o.poison_) { o.lock_ = nullptr; }
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ == nullptr) return;
        lock_->poison_.done(poison_);
        lock_->inner_.write_unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockWriteGuard(RwLock<T>* l) : lock_(l), poison_(l->poison_.guard()) {}
    RwLock<T>* lock_;
    Guard poison_;
};

template <typename T>
class RwLock {
public:
    constexpr RwLock() requires std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    LockResult<RwLockReadGuard<T>> read() const {
        inner_.read();
        return map_result(poison_.get(), RwLockReadGuard<T>(this));
    }
    TryLockResult<RwLockReadGuard<T>> try_read() const {
        using G = RwLockReadGuard<T>;
        if (!inner_.try_read()) return TryLockResult<G>::err(TryLockError<G>::would_block());
        G g(this);
        if (poison_.get()) return TryLockResult<G>::err(TryLockError<G>::poisoned(PoisonError<G>{std::move(g)}));
        return TryLockResult<G>::ok(std::move(g));
    }
    LockResult<RwLockWriteGuard<T>> write() {
        inner_.write();
        return map_result(poison_.get(), RwLockWriteGuard<T>(this));
    }
    TryLockResult<RwLockWriteGuard<T>> try_write() {
        using G = RwLockWriteGuard<T>;
        if (!inner_.try_write()) return TryLockResult<G>::err(TryLockError<G>::would_block());
        G g(this);
        if (poison_.get()) return TryLockResult<G>::err(TryLockError<G>::poisoned(PoisonError<G>{std::move(g)}));
        return TryLockResult<G>::ok(std::move(g));
    }
    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() { poison_.clear(); }
    LockResult<T*> get_mut() { return map_result<T*>(poison_.get(), &data_); }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;

    // Readers change the words through a shared lock.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    Flag poison_;
    T data_;
};

}  // namespace zel::sync::poison::rwlock

namespace zel::sync::poison {
using rwlock::RwLock;
using rwlock::RwLockReadGuard;
using rwlock::RwLockWriteGuard;
}  // namespace zel::sync::poison
