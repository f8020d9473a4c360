/*
 * Writes the Debug text of alignments and reflection identities straight into the formatter's
 * buffer, using format strings fixed at compile time.
 */
#include "zel/base/fmt/compile.hpp"
#include "zel/base/mem/alignment.hpp"
#include "zel/base/mem/type_info.hpp"

namespace zel::mem {

namespace alignment {
fmt::Result debug_alignment(const Alignment* a, fmt::Formatter* f) {
    // The count is undefined for 0, so value must be non-zero; 8 gives 3.
    u32 shift = static_cast<u32>(__builtin_ctzll(a->value));
    return fmt::write_to<"{} (1 << {})">(f->buf, a->value, shift);
}
}  // namespace alignment

namespace type_info {
namespace {
// Widened before the shift, since shifting a 64-bit word by 64 is undefined.
u128 bits(any::TypeId id) { return (static_cast<u128>(id.hi) << 64) | id.lo; }
}  // namespace
fmt::Result debug_variant_id(const VariantId* v, fmt::Formatter* f) {
    // Width 34 is "0x" plus 32 digits, so leading zeros of the 128 bits show.
    return fmt::write_to<"Variant({:#034x}-{})">(f->buf, bits(v->type_id), v->index);
}
fmt::Result debug_field_id(const FieldId* v, fmt::Formatter* f) {
    return fmt::write_to<"FieldId({:#034x})">(f->buf, bits(v->type_id));
}
}  // namespace type_info

}  // namespace zel::mem
