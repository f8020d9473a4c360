// The non-poisoning mutex: the raw mutex word, then the value.
#pragma once

#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/system/sync/nonpoison.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::sync::nonpoison::condvar { class Condvar; }

namespace zel::sync::nonpoison::mutex {

template <typename T>
class Mutex;

template <typename T>
class MutexGuard {
public:
    MutexGuard(MutexGuard&& o) : lock_(o.lock_) { o.lock_ = nullptr; }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    MutexGuard& operator=(MutexGuard&&) = delete;
    ~MutexGuard() {
        if (lock_ != nullptr) lock_->inner_.unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class Mutex<T>;
    friend class nonpoison::condvar::Condvar;
    explicit MutexGuard(Mutex<T>* m) : lock_(m) {}
    Mutex<T>* lock_;
};

template <typename T>
class Mutex {
public:
    constexpr Mutex() requires std::is_default_constructible_v<T> : data_() {}
    constexpr explicit Mutex(T value) : data_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    MutexGuard<T> lock() {
        inner_.lock();
        return MutexGuard<T>(this);
    }
    Result<MutexGuard<T>, WouldBlock> try_lock() {
        using R = Result<MutexGuard<T>, WouldBlock>;
        if (!inner_.try_lock()) return R::err(WouldBlock{});
        return R::ok(MutexGuard<T>(this));
    }
    T& get_mut() { return data_; }

private:
    friend class MutexGuard<T>;
    friend class nonpoison::condvar::Condvar;
    sys::sync::mutex::futex::Mutex inner_;
    T data_;
};

}  // namespace zel::sync::nonpoison::mutex

namespace zel::sync::nonpoison {
using mutex::Mutex;
using mutex::MutexGuard;
}  // namespace zel::sync::nonpoison
