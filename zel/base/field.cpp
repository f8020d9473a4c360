/*
 * Writes a member as text; a present name wins, so the index is read only without one.
 */
#include "zel/base/field.hpp"

#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/num.hpp"

namespace zel::field {

fmt::Result display_field_representing_type(const FieldRepresentingType* m, fmt::Formatter* f) {
    if (m->name.is_some()) return f->pad(m->name.value_unchecked());
    return fmt::num::display_usize(&m->index, f);
}

}  // namespace zel::field
