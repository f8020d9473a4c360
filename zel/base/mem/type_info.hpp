// Identities of the variants and fields of a type, as reflection hands
// them out: the type's identity and a position.
#pragma once

#include "zel/base/panic/any.hpp"

namespace zel::mem::type_info {

struct VariantId {
    any::TypeId type_id;
    usize index;
};
struct FieldId {
    any::TypeId type_id;
};

// "Variant(0x…-index)": the identity as TypeId shows it, then the index.
ZEL_API fmt::Result debug_variant_id(const VariantId* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3mem9type_info76_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..mem..type_info..VariantId$GT$3fmtE");
// "FieldId(0x…)"
ZEL_API fmt::Result debug_field_id(const FieldId* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3mem9type_info74_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..mem..type_info..FieldId$GT$3fmtE");

}  // namespace zel::mem::type_info

namespace zel::fmt {
template <> struct Debug<mem::type_info::VariantId> {
    static constexpr auto fn = &mem::type_info::debug_variant_id;
};
template <> struct Debug<mem::type_info::FieldId> {
    static constexpr auto fn = &mem::type_info::debug_field_id;
};
}  // namespace zel::fmt
