// The non-poisoning reader-writer lock: the two raw words, then the value.
#pragma once

#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/system/sync/nonpoison.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace zel::sync::nonpoison::rwlock {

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
    explicit RwLockReadGuard(const RwLock<T>* l) : lock_(l) {}
    const RwLock<T>* lock_;
};

template <typename T>
class RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& o) : lock_(o.lock_) { o.lock_ = nullptr; }
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ != nullptr) lock_->inner_.write_unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockWriteGuard(RwLock<T>* l) : lock_(l) {}
    RwLock<T>* lock_;
};

template <typename T>
class RwLock {
public:
    constexpr RwLock() requires std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    RwLockReadGuard<T> read() const {
        inner_.read();
        return RwLockReadGuard<T>(this);
    }
    Result<RwLockReadGuard<T>, WouldBlock> try_read() const {
        using R = Result<RwLockReadGuard<T>, WouldBlock>;
        if (!inner_.try_read()) return R::err(WouldBlock{});
        return R::ok(RwLockReadGuard<T>(this));
    }
    RwLockWriteGuard<T> write() {
        inner_.write();
        return RwLockWriteGuard<T>(this);
    }
    Result<RwLockWriteGuard<T>, WouldBlock> try_write() {
        using R = Result<RwLockWriteGuard<T>, WouldBlock>;
        if (!inner_.try_write()) return R::err(WouldBlock{});
        return R::ok(RwLockWriteGuard<T>(this));
    }
    T& get_mut() { return data_; }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;
    mutable sys::sync::rwlock::futex::RwLock inner_;
    T data_;
};

}  // namespace zel::sync::nonpoison::rwlock

namespace zel::sync::nonpoison {
using rwlock::RwLock;
using rwlock::RwLockReadGuard;
using rwlock::RwLockWriteGuard;
}  // namespace zel::sync::nonpoison
