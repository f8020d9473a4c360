// Zero-sized markers that fix how a lifetime parameter varies.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::marker::variance {

// Holds no state, yet C++ gives a standalone object of an empty struct a size of one byte.
struct PhantomCovariantLifetime {};
struct PhantomContravariantLifetime {};
struct PhantomInvariantLifetime {};

// Each writes its type name plainly.
ZEL_API fmt::Result debug_phantom_covariant_lifetime(const PhantomCovariantLifetime* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel6marker8variance93_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..marker..variance.."
    "PhantomCovariantLifetime$GT$3fmtE");
// The 97 in the link name counts the characters of the segment after it. The other two markers
// have 93, as "Contravariant" is four letters longer, so renaming a type changes its count too.
ZEL_API fmt::Result debug_phantom_contravariant_lifetime(const PhantomContravariantLifetime* v, fmt::Formatter* f)
    ZEL_LINK(
        "_ZN3zel6marker8variance97_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..marker..variance.."
        "PhantomContravariantLifetime$GT$3fmtE");
ZEL_API fmt::Result debug_phantom_invariant_lifetime(const PhantomInvariantLifetime* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel6marker8variance93_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..marker..variance.."
    "PhantomInvariantLifetime$GT$3fmtE");

}  // namespace zel::marker::variance

namespace zel::fmt {
// Chosen by type at compile time, so it has to be visible wherever a marker is formatted. zel::fmt
// is reopened because the specialisation belongs to that namespace's template.
template <> struct Debug<marker::variance::PhantomCovariantLifetime> {
    static constexpr auto fn = &marker::variance::debug_phantom_covariant_lifetime;
};
template <> struct Debug<marker::variance::PhantomContravariantLifetime> {
    static constexpr auto fn = &marker::variance::debug_phantom_contravariant_lifetime;
};
template <> struct Debug<marker::variance::PhantomInvariantLifetime> {
    static constexpr auto fn = &marker::variance::debug_phantom_invariant_lifetime;
};
}  // namespace zel::fmt
