// String and byte slices: (pointer, length), in that order, as the compiler
// lays them out. Not std::string_view, whose members are in the other order.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel {

template <typename T> struct Slice {
    T* ptr = nullptr;
    usize len = 0;

    constexpr Slice() = default;
    constexpr Slice(T* p, usize n) : ptr(p), len(n) {}

    constexpr T& operator[](usize i) const { return ptr[i]; }
    constexpr T* begin() const { return ptr; }
    constexpr T* end() const { return ptr + len; }
    constexpr bool is_empty() const { return len == 0; }
    constexpr Slice sub(usize from, usize to) const { return Slice(ptr + from, to - from); }
};

using Bytes = Slice<const u8>;
using BytesMut = Slice<u8>;

// A string slice: well-formed UTF-8, length in bytes. Held as a char
// pointer so that literals make constant slices; read through bytes() and
// operator[], which give unsigned bytes (plain char is signed on x86_64 and
// unsigned on AArch64).
struct Str {
    const char* chars = nullptr;
    usize len = 0;

    constexpr Str() = default;
    constexpr Str(const char* p, usize n) : chars(p), len(n) {}
    Str(const u8* p, usize n) : chars(reinterpret_cast<const char*>(p)), len(n) {}
    // From a literal; the terminating NUL is not part of the slice.
    template <usize N> constexpr Str(const char (&lit)[N]) : chars(lit), len(N - 1) {}

    const u8* bytes() const { return reinterpret_cast<const u8*>(chars); }
    Bytes as_bytes() const { return Bytes(bytes(), len); }
    constexpr u8 operator[](usize i) const { return static_cast<u8>(chars[i]); }
    constexpr bool is_empty() const { return len == 0; }

    constexpr bool operator==(const Str& o) const {
        if (len != o.len) return false;
        for (usize i = 0; i < len; ++i)
            if (chars[i] != o.chars[i]) return false;
        return true;
    }
};

static_assert(sizeof(Str) == 16 && alignof(Str) == 8);
static_assert(__builtin_offsetof(Str, chars) == 0 && __builtin_offsetof(Str, len) == 8);

}  // namespace zel
