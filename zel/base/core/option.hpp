// Option<T> and Result<T, E>: the library's own vocabulary for "maybe a value"
// and "value or error", with no dependence on the C++ runtime.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "zel/base/core/types.hpp"

namespace zel {

// A type with no values: the result type of functions that never return, as
// in Result<T, Never>. Functions that never return are also [[noreturn]].
struct Never {
    Never() = delete;
};

// The value of operations that produce nothing, as in Result<Unit, E>.
struct Unit {
    bool operator==(const Unit&) const = default;
};

struct NoneType {};
inline constexpr NoneType None{};

template <typename T>
class Option {
public:
    constexpr Option() : none_(), some_(false) {}
    constexpr Option(NoneType) : none_(), some_(false) {}
    constexpr Option(const T& v) : value_(v), some_(true) {}
    constexpr Option(T&& v) : value_(std::move(v)), some_(true) {}
    constexpr Option(const Option& o) : none_(), some_(o.some_) {
        if (some_) new (&value_) T(o.value_);
    }
    constexpr Option(Option&& o) : none_(), some_(o.some_) {
        if (some_) new (&value_) T(std::move(o.value_));
    }
    Option& operator=(const Option& o) {
        if (this != &o) {
            reset();
            if (o.some_) { new (&value_) T(o.value_); some_ = true; }
        }
        return *this;
    }
    Option& operator=(Option&& o) {
        if (this != &o) {
            reset();
            if (o.some_) { new (&value_) T(std::move(o.value_)); some_ = true; }
        }
        return *this;
    }
    constexpr ~Option() requires std::is_trivially_destructible_v<T> = default;
    constexpr ~Option() requires(!std::is_trivially_destructible_v<T>) { reset(); }

    constexpr bool is_some() const { return some_; }
    constexpr bool is_none() const { return !some_; }
    constexpr explicit operator bool() const { return some_; }
    // Callers check is_some() first; these do not check.
    constexpr T& operator*() { return value_; }
    constexpr const T& operator*() const { return value_; }
    constexpr T* operator->() { return &value_; }
    constexpr const T* operator->() const { return &value_; }
    constexpr T value_or(T other) const { return some_ ? value_ : other; }
    // Moves the value out and leaves None behind.
    T take() {
        T v = std::move(value_);
        reset();
        return v;
    }
    void reset() {
        if (some_) {
            value_.~T();
            some_ = false;
        }
    }

private:
    union {
        char none_;
        T value_;
    };
    bool some_;
};

template <typename T, typename E>
class Result {
public:
    static constexpr Result ok(T v) { return Result(OkTag{}, std::move(v)); }
    static constexpr Result err(E e) { return Result(ErrTag{}, std::move(e)); }

    constexpr Result(const Result& o) : ok_(o.ok_) {
        if (ok_) new (&value_) T(o.value_); else new (&error_) E(o.error_);
    }
    constexpr Result(Result&& o) : ok_(o.ok_) {
        if (ok_) new (&value_) T(std::move(o.value_)); else new (&error_) E(std::move(o.error_));
    }
    Result& operator=(Result o) {
        this->~Result();
        new (this) Result(std::move(o));
        return *this;
    }
    constexpr ~Result() requires(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>) = default;
    constexpr ~Result() requires(!(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>)) {
        if (ok_) value_.~T(); else error_.~E();
    }

    constexpr bool is_ok() const { return ok_; }
    constexpr bool is_err() const { return !ok_; }
    constexpr T& value() { return value_; }
    constexpr const T& value() const { return value_; }
    constexpr E& error() { return error_; }
    constexpr const E& error() const { return error_; }

private:
    struct OkTag {};
    struct ErrTag {};
    constexpr Result(OkTag, T&& v) : value_(std::move(v)), ok_(true) {}
    constexpr Result(ErrTag, E&& e) : error_(std::move(e)), ok_(false) {}
    union {
        T value_;
        E error_;
    };
    bool ok_;
};

}  // namespace zel
