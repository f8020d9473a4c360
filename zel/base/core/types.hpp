// Primitive integer names used throughout the library, and the export macros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using usize = std::size_t;
using isize = std::ptrdiff_t;
using u128 = unsigned __int128;
using i128 = __int128;

static_assert(sizeof(usize) == 8 && sizeof(void*) == 8, "zel targets 64-bit platforms only");

}  // namespace zel

// ZEL_API marks a declaration as part of the exported interface. Everything
// else is hidden (-fvisibility=hidden); the version script then decides what
// the shared object really exports, so both must agree.
#define ZEL_API __attribute__((visibility("default")))

// ZEL_LINK gives an exported function its Ovel link name: the legacy "_ZN"
// path scheme without a hash element, e.g. zel::rt::lang_start_internal is
// "_ZN3zel2rt19lang_start_internalE". Data objects in namespaces already get
// exactly that name from the C++ compiler and need no label.
//
// The name check (tools/check_names.py) compiles the library's objects with
// ZEL_NAME_CHECK: each labelled function then keeps the compiler's C++ name
// and goes into a section named after its label, so the two can be compared;
// "used" emits inline ones as well.
#ifdef ZEL_NAME_CHECK
#define ZEL_LINK(name) __attribute__((used, section(".zel_link." name)))
#else
#define ZEL_LINK(name) __asm__(name)
#endif

// ZEL_NOPLT: callers reach the function through their GOT, without a PLT
// stub. Only GCC has the attribute; other compilers call through the PLT.
#if __has_attribute(noplt)
#define ZEL_NOPLT __attribute__((noplt))
#else
#define ZEL_NOPLT
#endif

// Branch hints for cold failure paths.
#define ZEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ZEL_COLD __attribute__((cold, noinline))
