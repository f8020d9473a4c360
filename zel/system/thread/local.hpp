// The error of touching a thread-local value during or after its
// destruction.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::thread::local {

struct AccessError {};

// "already destroyed"
ZEL_API fmt::Result display_access_error(const AccessError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel6thread5local79_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..thread..local..AccessError$GT$3fmtE");
// AccessError
ZEL_API fmt::Result debug_access_error(const AccessError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel6thread5local77_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..thread..local..AccessError$GT$3fmtE");

// "cannot access a Thread Local Storage value during or after destruction:
// AccessError", at the caller's location.
[[noreturn]] ZEL_API void panic_access_error(const panic::Location* caller)
    ZEL_LINK("_ZN3zel6thread5local18panic_access_errorE");

}  // namespace zel::thread::local

namespace zel::fmt {
template <> struct Display<thread::local::AccessError> {
    static constexpr auto fn = &thread::local::display_access_error;
};
template <> struct Debug<thread::local::AccessError> {
    static constexpr auto fn = &thread::local::debug_access_error;
};
}  // namespace zel::fmt
