// Option<T> and Result<T, E>: the library's own vocabulary for "maybe a value"
// and "value or error", with no dependence on the C++ runtime.
//
// Both are trivially copyable whenever their members are, so an exported
// function that takes or returns one travels in registers exactly like the C
// struct of the same layout. The accessors check the state and panic at the
// caller's location; the *_unchecked forms are for code that has tested it.
#pragma once

#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include "zel/base/core/types.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/panic/location.hpp"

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

namespace option {
// "called `Option::unwrap()` on a `None` value" at the caller's location.
[[noreturn]] ZEL_API void unwrap_failed(const panic::Location* caller) ZEL_LINK("_ZN3zel6option13unwrap_failedE");
// The message alone at the caller's location.
[[noreturn]] ZEL_API void expect_failed(Str msg, const panic::Location* caller)
    ZEL_LINK("_ZN3zel6option13expect_failedE");
}  // namespace option

namespace result {
// The message, ": " and the value's Debug form at the caller's location
// (an error type without a Debug implementation reports the message alone).
[[noreturn]] ZEL_API void unwrap_failed(Str msg, fmt::DebugValue value, const panic::Location* caller)
    ZEL_LINK("_ZN3zel6result13unwrap_failedE");
inline constexpr Str UNWRAP_ERR_ON_ERR = "called `Result::unwrap()` on an `Err` value";
inline constexpr Str UNWRAP_ERR_ON_OK = "called `Result::unwrap_err()` on an `Ok` value";

template <typename E> [[noreturn]] ZEL_COLD void unwrap_failed_at(const E& e, const std::source_location& at) {
    panic::Location loc = panic::Location::from(at);
    if constexpr (fmt::compile::Implements<fmt::Debug, E>) unwrap_failed(UNWRAP_ERR_ON_ERR, fmt::debug_value(e), &loc);
    else option::expect_failed(UNWRAP_ERR_ON_ERR, &loc);
}
[[noreturn]] ZEL_COLD inline void unwrap_err_failed_at(const std::source_location& at) {
    panic::Location loc = panic::Location::from(at);
    option::expect_failed(UNWRAP_ERR_ON_OK, &loc);
}
}  // namespace result

namespace option {
[[noreturn]] ZEL_COLD inline void unwrap_failed_at(const std::source_location& at) {
    panic::Location loc = panic::Location::from(at);
    unwrap_failed(&loc);
}
}  // namespace option

// An owning type X that crosses exported signatures in a trivially copyable
// raw form declares `using Raw = ...`, `static X from_raw(Raw)` and
// `Raw into_raw()` (which gives up what it holds). A Result of such types
// and the Result of their raw forms convert into each other, handing the
// ownership over: exported functions take and return the raw Result, C++
// callers hold the owning one.
template <typename X>
concept HasRawForm = requires(X& x, typename X::Raw r) {
    { X::from_raw(r) } -> std::same_as<X>;
    { x.into_raw() } -> std::same_as<typename X::Raw>;
};
template <typename X> struct RawFormOf {
    using type = X;
};
template <HasRawForm X> struct RawFormOf<X> {
    using type = typename X::Raw;
};
template <typename X> using RawForm = typename RawFormOf<X>::type;

namespace raw_form {
template <typename X> RawForm<X> into(X& x) {
    if constexpr (HasRawForm<X>) return x.into_raw();
    else return std::move(x);
}
template <typename X> X from(RawForm<X>& r) {
    if constexpr (HasRawForm<X>) return X::from_raw(r);
    else return std::move(r);
}
}  // namespace raw_form

template <typename T> class Option {
    static constexpr bool trivial = std::is_trivially_copyable_v<T>;

public:
    constexpr Option() : none_(), some_(false) {}
    constexpr Option(NoneType) : none_(), some_(false) {}
    constexpr Option(const T& v) : value_(v), some_(true) {}
    constexpr Option(T&& v) : value_(std::move(v)), some_(true) {}

    constexpr Option(const Option&)
        requires trivial
    = default;
    constexpr Option(Option&&)
        requires trivial
    = default;
    constexpr Option& operator=(const Option&)
        requires trivial
    = default;
    constexpr Option& operator=(Option&&)
        requires trivial
    = default;

    constexpr Option(const Option& o)
        requires(!trivial)
        : none_(), some_(o.some_) {
        if (some_) new (&value_) T(o.value_);
    }
    constexpr Option(Option&& o)
        requires(!trivial)
        : none_(), some_(o.some_) {
        if (some_) new (&value_) T(std::move(o.value_));
    }
    Option& operator=(const Option& o)
        requires(!trivial)
    {
        if (this != &o) {
            reset();
            if (o.some_) {
                new (&value_) T(o.value_);
                some_ = true;
            }
        }
        return *this;
    }
    Option& operator=(Option&& o)
        requires(!trivial)
    {
        if (this != &o) {
            reset();
            if (o.some_) {
                new (&value_) T(std::move(o.value_));
                some_ = true;
            }
        }
        return *this;
    }
    // From the raw form of the value (takes over what it holds), and into it
    // (gives it away); see HasRawForm.
    template <typename R>
        requires(!std::is_same_v<R, T> && std::is_same_v<R, typename RawFormOf<T>::type>)
    Option(Option<R> raw) : none_(), some_(raw.is_some()) {
        if (some_) new (&value_) T(raw_form::from<T>(raw.value_unchecked()));
    }
    template <typename O>
        requires(!std::is_same_v<O, T> && std::is_same_v<T, typename RawFormOf<O>::type>)
    Option(Option<O>&& owned) : none_(), some_(owned.is_some()) {
        if (some_) new (&value_) T(raw_form::into(owned.value_unchecked()));
    }
    // Some of an owned value's raw form (an rvalue only).
    template <typename O>
        requires(!std::is_reference_v<O> && HasRawForm<O> && std::is_same_v<T, typename O::Raw>)
    Option(O&& owned) : value_(owned.into_raw()), some_(true) {}
    constexpr ~Option()
        requires std::is_trivially_destructible_v<T>
    = default;
    constexpr ~Option()
        requires(!std::is_trivially_destructible_v<T>)
    {
        reset();
    }

    constexpr bool is_some() const { return some_; }
    constexpr bool is_none() const { return !some_; }
    constexpr explicit operator bool() const { return some_; }

    // The value; None panics at the caller.
    constexpr T& value(std::source_location at = std::source_location::current()) {
        if (!some_) [[unlikely]]
            option::unwrap_failed_at(at);
        return value_;
    }
    constexpr const T& value(std::source_location at = std::source_location::current()) const {
        if (!some_) [[unlikely]]
            option::unwrap_failed_at(at);
        return value_;
    }
    // For callers that have tested is_some().
    constexpr T& value_unchecked() { return value_; }
    constexpr const T& value_unchecked() const { return value_; }

    constexpr T value_or(T other) const { return some_ ? value_ : other; }
    // Moves the value out and leaves None behind; None panics at the caller.
    T take(std::source_location at = std::source_location::current()) {
        if (!some_) [[unlikely]]
            option::unwrap_failed_at(at);
        T v = std::move(value_);
        reset();
        return v;
    }
    void reset() {
        if (some_) {
            if constexpr (!std::is_trivially_destructible_v<T>) value_.~T();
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

template <typename T, typename E> class [[nodiscard]] Result {
    static constexpr bool trivial = std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<E>;

public:
    static constexpr Result ok(T v) { return Result(OkTag{}, std::move(v)); }
    static constexpr Result err(E e) { return Result(ErrTag{}, std::move(e)); }

    constexpr Result(const Result&)
        requires trivial
    = default;
    constexpr Result(Result&&)
        requires trivial
    = default;
    constexpr Result& operator=(const Result&)
        requires trivial
    = default;
    constexpr Result& operator=(Result&&)
        requires trivial
    = default;

    constexpr Result(const Result& o)
        requires(!trivial)
        : ok_(o.ok_) {
        if (ok_) new (&value_) T(o.value_);
        else new (&error_) E(o.error_);
    }
    constexpr Result(Result&& o)
        requires(!trivial)
        : ok_(o.ok_) {
        if (ok_) new (&value_) T(std::move(o.value_));
        else new (&error_) E(std::move(o.error_));
    }
    Result& operator=(const Result& o)
        requires(!trivial)
    {
        if (this != &o) {
            this->~Result();
            new (this) Result(o);
        }
        return *this;
    }
    Result& operator=(Result&& o)
        requires(!trivial)
    {
        if (this != &o) {
            this->~Result();
            new (this) Result(std::move(o));
        }
        return *this;
    }
    constexpr ~Result()
        requires(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>)
    = default;
    constexpr ~Result()
        requires(!(std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E>))
    {
        if (ok_) value_.~T();
        else error_.~E();
    }

    // From the raw form (takes over what it holds), and into it (gives it
    // away).
    template <typename RT, typename RE>
        requires(!std::is_same_v<Result, Result<RT, RE>> && std::is_same_v<RT, RawForm<T>> &&
                 std::is_same_v<RE, RawForm<E>>)
    Result(Result<RT, RE> raw) : ok_(raw.is_ok()) {
        if (ok_) new (&value_) T(raw_form::from<T>(raw.value_unchecked()));
        else new (&error_) E(raw_form::from<E>(raw.error_unchecked()));
    }
    template <typename OT, typename OE>
        requires(!std::is_same_v<Result, Result<OT, OE>> && std::is_same_v<T, RawForm<OT>> &&
                 std::is_same_v<E, RawForm<OE>>)
    Result(Result<OT, OE>&& owned) : ok_(owned.is_ok()) {
        if (ok_) new (&value_) T(raw_form::into(owned.value_unchecked()));
        else new (&error_) E(raw_form::into(owned.error_unchecked()));
    }

    constexpr bool is_ok() const { return ok_; }
    constexpr bool is_err() const { return !ok_; }

    // The value; an error panics at the caller with the error's Debug form.
    constexpr T& value(std::source_location at = std::source_location::current()) {
        if (!ok_) [[unlikely]]
            result::unwrap_failed_at(error_, at);
        return value_;
    }
    constexpr const T& value(std::source_location at = std::source_location::current()) const {
        if (!ok_) [[unlikely]]
            result::unwrap_failed_at(error_, at);
        return value_;
    }
    // The error; a value panics at the caller.
    constexpr E& error(std::source_location at = std::source_location::current()) {
        if (ok_) [[unlikely]]
            result::unwrap_err_failed_at(at);
        return error_;
    }
    constexpr const E& error(std::source_location at = std::source_location::current()) const {
        if (ok_) [[unlikely]]
            result::unwrap_err_failed_at(at);
        return error_;
    }
    // For callers that have tested is_ok().
    constexpr T& value_unchecked() { return value_; }
    constexpr const T& value_unchecked() const { return value_; }
    constexpr E& error_unchecked() { return error_; }
    constexpr const E& error_unchecked() const { return error_; }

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

// What the calling convention relies on: the C struct of the same layout.
static_assert(std::is_trivially_copyable_v<Option<usize>> && sizeof(Option<usize>) == 16);
static_assert(std::is_trivially_copyable_v<Result<usize, usize>> && sizeof(Result<usize, usize>) == 16);

}  // namespace zel
