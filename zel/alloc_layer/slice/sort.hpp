// Sorting from C++: zel::sort(s) and zel::sort_by(s, cmp) sort stably,
// zel::sort_unstable(s) and zel::sort_unstable_by(s, cmp) without that
// promise and without allocating. s is a Slice<T>, a C array, or a
// contiguous container (data() and size()). cmp(a, b) answers whether a goes
// before b (a bool), or compares three ways (a <compare> ordering, or an
// integer: negative for less). Element moves must not throw; a comparison
// may panic or throw, and the slice then still holds each element once.
#pragma once

#include <compare>
#include <concepts>
#include <type_traits>

#include "zel/alloc_layer/slice/sort/stable/stable.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/slice/sort/unstable/unstable.hpp"

namespace zel {

namespace sort_detail {

// The less-than of a user's comparison.
template <typename T, typename C> struct LessOf {
    C& cmp;
    bool operator()(const T& a, const T& b) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(cmp(a, b))>, bool>) {
            return cmp(a, b);
        } else {
            return cmp(a, b) < 0;
        }
    }
};

template <typename T> struct NaturalLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename R>
concept Contiguous = requires(R& r) {
    { r.data() } -> std::convertible_to<const volatile void*>;
    { r.size() } -> std::convertible_to<usize>;
};

template <typename R> auto as_slice(R& r) {
    using T = std::remove_pointer_t<decltype(r.data())>;
    return Slice<T>(r.data(), static_cast<usize>(r.size()));
}

}  // namespace sort_detail

template <typename T> void sort(Slice<T> s) {
    sort_detail::NaturalLess<T> less;
    slice::sort::stable::sort(s.ptr, s.len, less);
}
template <typename T, typename C> void sort_by(Slice<T> s, C cmp) {
    sort_detail::LessOf<T, C> less{cmp};
    slice::sort::stable::sort(s.ptr, s.len, less);
}
template <typename T> void sort_unstable(Slice<T> s) {
    sort_detail::NaturalLess<T> less;
    slice::sort::unstable::sort(s.ptr, s.len, less);
}
template <typename T, typename C> void sort_unstable_by(Slice<T> s, C cmp) {
    sort_detail::LessOf<T, C> less{cmp};
    slice::sort::unstable::sort(s.ptr, s.len, less);
}

template <typename T, usize N> void sort(T (&a)[N]) { sort(Slice<T>(a, N)); }
template <typename T, usize N, typename C> void sort_by(T (&a)[N], C cmp) { sort_by(Slice<T>(a, N), cmp); }
template <typename T, usize N> void sort_unstable(T (&a)[N]) { sort_unstable(Slice<T>(a, N)); }
template <typename T, usize N, typename C> void sort_unstable_by(T (&a)[N], C cmp) {
    sort_unstable_by(Slice<T>(a, N), cmp);
}

template <sort_detail::Contiguous R> void sort(R& r) { sort(sort_detail::as_slice(r)); }
template <sort_detail::Contiguous R, typename C> void sort_by(R& r, C cmp) { sort_by(sort_detail::as_slice(r), cmp); }
template <sort_detail::Contiguous R> void sort_unstable(R& r) { sort_unstable(sort_detail::as_slice(r)); }
template <sort_detail::Contiguous R, typename C> void sort_unstable_by(R& r, C cmp) {
    sort_unstable_by(sort_detail::as_slice(r), cmp);
}

}  // namespace zel
