// A member of a type as reflection names it: a named field by its name, an
// unnamed one (a tuple's field) by its position.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"

namespace zel::field {

struct FieldRepresentingType {
    Option<Str> name;  // None for an unnamed member
    usize index;
};

// A named member: its name, padded; an unnamed one: its index in decimal.
ZEL_API fmt::Result display_field_representing_type(const FieldRepresentingType* m, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5field81_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..field..FieldRepresentingType$GT$3fmtE");

}  // namespace zel::field

namespace zel::fmt {
template <> struct Display<field::FieldRepresentingType> {
    static constexpr auto fn = &field::display_field_representing_type;
};
}  // namespace zel::fmt
