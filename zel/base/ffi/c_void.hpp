// The opaque C type behind void pointers. Never made; only pointed to.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::ffi {

enum class c_void : u8 {};

// "c_void"
ZEL_API fmt::Result debug_c_void(const c_void* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi62_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..c_void$GT$3fmtE");

}  // namespace zel::ffi

namespace zel::fmt {
template <> struct Debug<ffi::c_void> {
    static constexpr auto fn = &ffi::debug_c_void;
};
}  // namespace zel::fmt
