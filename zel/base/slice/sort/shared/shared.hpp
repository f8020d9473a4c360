// What both sorts share below the algorithms: moving elements between the
// slice and raw scratch storage, and the guards that put elements back when
// a comparison unwinds.
//
// An element is in exactly one slot at any time. Trivially copyable
// elements move as bytes, and the fast paths may leave byte copies behind
// (they have no destructor, so a stale copy is harmless). Any other element
// moves by move construction into the raw slot plus destruction of the
// source, which then is raw storage; such moves must not throw.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "zel/base/core/types.hpp"

namespace zel::slice::sort::shared {

// Elements that may be copied as bytes and duplicated for a while.
template <typename T> inline constexpr bool BITWISE = std::is_trivially_copyable_v<T>;

// Moves the element at src into the raw slot dst; src is raw afterwards.
template <typename T> inline void relocate(T* dst, T* src) {
    if constexpr (BITWISE<T>) {
        __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
    } else {
        ::new (static_cast<void*>(dst)) T(std::move(*src));
        src->~T();
    }
}

// Moves n elements from src to the raw slots at dst (the ranges do not overlap).
template <typename T> inline void relocate_n(T* dst, T* src, usize n) {
    if constexpr (BITWISE<T>) {
        if (n != 0) __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (usize i = 0; i < n; ++i) relocate(dst + i, src + i);
    }
}

// Exchanges two live elements (either may be the other).
template <typename T> inline void swap(T* a, T* b) {
    if constexpr (BITWISE<T>) {
        alignas(T) unsigned char tmp[sizeof(T)];
        __builtin_memcpy(tmp, static_cast<const void*>(a), sizeof(T));
        __builtin_memmove(static_cast<void*>(a), static_cast<const void*>(b), sizeof(T));
        __builtin_memcpy(static_cast<void*>(b), tmp, sizeof(T));
    } else {
        using std::swap;
        if (a != b) swap(*a, *b);
    }
}

// Reverses v[0..len) in place by exchanges from both ends.
template <typename T> inline void reverse(T* v, usize len) {
    for (usize i = 0, j = len; i + 1 < j; ++i, --j) swap(v + i, v + j - 1);
}

// Raw storage for one element, for an element held aside.
template <typename T> struct Held {
    alignas(T) unsigned char bytes[sizeof(T)];
    T* get() { return reinterpret_cast<T*>(bytes); }
};

// On leaving its scope, moves len elements from src to dst: the scratch
// contents back into the slice, also while a panic unwinds.
template <typename T> struct MoveOnExit {
    T* src;
    T* dst;
    usize len;
    ~MoveOnExit() { relocate_n(dst, src, len); }
};

// The length of the leading run of v[0..len) (len >= 2) and whether it is
// strictly descending; a non-descending run otherwise. Equal neighbours end
// a descending run, so reversing one never reorders equal elements.
template <typename T, typename F> inline usize find_existing_run(T* v, usize len, bool* descending, F& is_less) {
    if (len < 2) {
        *descending = false;
        return len;
    }
    usize run = 2;
    bool desc = is_less(v[1], v[0]);
    if (desc) {
        while (run < len && is_less(v[run], v[run - 1])) ++run;
    } else {
        while (run < len && !is_less(v[run], v[run - 1])) ++run;
    }
    *descending = desc;
    return run;
}

// floor(log2(n)) for n >= 1.
constexpr u32 ilog2(usize n) { return 63u - static_cast<u32>(__builtin_clzll(n)); }

}  // namespace zel::slice::sort::shared
