/*
 * Writes the Debug forms of the opaque C type and the argument list with the formatter's builders;
 * the pointers in the list print as addresses and are not followed.
 */
#include "zel/base/ffi/c_void.hpp"
#include "zel/base/ffi/va_list.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::ffi {

// With no fields the builder writes the name alone, so the pointer is never read.
fmt::Result debug_c_void(const c_void*, fmt::Formatter* f) { return f->debug_struct("c_void").finish(); }

namespace va_list {

fmt::Result debug_va_list_inner(const VaListInner* v, fmt::Formatter* f) {
    return f->debug_struct("VaListInner")
        .field("stack", fmt::debug_value(v->stack))
        .field("gr_top", fmt::debug_value(v->gr_top))
        .field("vr_top", fmt::debug_value(v->vr_top))
        .field("gr_offs", fmt::debug_value(v->gr_offs))
        .field("vr_offs", fmt::debug_value(v->vr_offs))
        .finish();
}

fmt::Result debug_va_list(const VaList* v, fmt::Formatter* f) {
    return f->debug_tuple("VaList").field(fmt::debug_value(v->inner)).finish();
}

}  // namespace va_list

}  // namespace zel::ffi
