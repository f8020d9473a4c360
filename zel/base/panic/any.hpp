// Dynamically typed values: a trait object whose table answers the value's
// 128-bit type identity after drop, size and alignment. Panic payloads are
// such values, and a downcast compares identities.
#pragma once

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::string {
class String;
}

namespace zel::any {

struct TypeId {
    u64 lo, hi;
    constexpr bool operator==(const TypeId&) const = default;
};
static_assert(sizeof(TypeId) == 16);

// "TypeId(0x" and the 128-bit identity in 32 lower-case hex digits, ")".
ZEL_API fmt::Result debug_type_id(const TypeId* id, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3any62_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..any..TypeId$GT$3fmtE");

// FNV-1a over 128 bits: the identity of a type is the hash of its name.
constexpr TypeId type_id_of_name(const char* name) {
    unsigned __int128 h = (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
    constexpr unsigned __int128 prime =
        (static_cast<unsigned __int128>(0x0000000001000000ULL) << 64) | 0x000000000000013bULL;
    for (const char* c = name; *c != 0; ++c) {
        h ^= static_cast<u8>(*c);
        h *= prime;
    }
    return TypeId{static_cast<u64>(h), static_cast<u64>(h >> 64)};
}

// The two identities panic reports look for are fixed names, so that code
// built by other compilers agrees on them.
inline constexpr TypeId STR_TYPE_ID = type_id_of_name("&'static str");
inline constexpr TypeId STRING_TYPE_ID = type_id_of_name("alloc::string::String");

namespace detail {
template <typename T> constexpr const char* pretty() { return __PRETTY_FUNCTION__; }
}  // namespace detail

// Any other C++ type: the hash of the compiler's spelling of its name.
template <typename T> constexpr TypeId type_id_of() {
    if constexpr (std::is_same_v<T, Str>) return STR_TYPE_ID;
    else if constexpr (std::is_same_v<T, string::String>) return STRING_TYPE_ID;
    else return type_id_of_name(detail::pretty<T>());
}

struct AnyVTable {
    VTable header;
    TypeId (*type_id)(const void* self);
};
using DynAny = Dyn<AnyVTable>;

template <typename T> struct AnyTableOf {
    static TypeId id(const void*) { return type_id_of<T>(); }
    static constexpr AnyVTable table{vtable_header_of<T>(), &id};
};

// The value as T when its identity is T's, otherwise null.
template <typename T> T* downcast(DynAny v) {
    if (v.vtable->type_id(v.data) == type_id_of<T>()) return static_cast<T*>(v.data);
    return nullptr;
}

}  // namespace zel::any

namespace zel::fmt {
template <> struct Debug<any::TypeId> {
    static constexpr auto fn = &any::debug_type_id;
};
// A dynamically typed value shows nothing of itself: "Any { .. }" in both
// forms, as a record without fields. (A template, so the formatter need not
// be complete here.)
template <> struct Debug<any::DynAny> {
    template <typename F = Formatter> static Result fmt(const any::DynAny&, F& f) { return f.write_str("Any { .. }"); }
};
}  // namespace zel::fmt
