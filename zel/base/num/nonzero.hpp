// Integers that are never zero. Generic code, compiled into its users; the
// formatting is the integer's own.
#pragma once

#include <type_traits>

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::num::nonzero {

template <typename T> class NonZero {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, u128> || std::is_same_v<T, i128>);

public:
    // None for zero.
    static constexpr Option<NonZero> new_(T v) {
        if (v == 0) return None;
        return NonZero(v);
    }
    constexpr T get() const { return v_; }

private:
    explicit constexpr NonZero(T v) : v_(v) {}
    T v_;
};

}  // namespace zel::num::nonzero

namespace zel::fmt {
// The integer's Debug, under the outer options.
template <typename T>
    requires compile::Implements<Debug, T>
struct Debug<::zel::num::nonzero::NonZero<T>> {
    static Result fmt(const ::zel::num::nonzero::NonZero<T>& n, Formatter& f) {
        T v = n.get();
        return compile::call<Debug, T>(&v, &f);
    }
};
}  // namespace zel::fmt
