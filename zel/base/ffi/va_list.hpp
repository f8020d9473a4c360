// The C variable-argument list in the AArch64 procedure-call layout: the
// next stacked argument, the ends of the general and vector register save
// areas, and the (negative) offsets into them.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::ffi::va_list {

struct VaListInner {
    void* stack;
    void* gr_top;
    void* vr_top;
    i32 gr_offs;
    i32 vr_offs;
};
static_assert(sizeof(VaListInner) == 32);

struct VaList {
    VaListInner inner;
};

// VaListInner { stack: 0x…, gr_top: 0x…, vr_top: 0x…, gr_offs: n, vr_offs: n }
ZEL_API fmt::Result debug_va_list_inner(const VaListInner* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi7va_list76_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..va_list..VaListInner$GT$3fmtE");
// VaList(VaListInner { … }), a tuple around the inner record.
ZEL_API fmt::Result debug_va_list(const VaList* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ffi7va_list71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ffi..va_list..VaList$GT$3fmtE");

}  // namespace zel::ffi::va_list

namespace zel::fmt {
template <> struct Debug<ffi::va_list::VaListInner> {
    static constexpr auto fn = &ffi::va_list::debug_va_list_inner;
};
template <> struct Debug<ffi::va_list::VaList> {
    static constexpr auto fn = &ffi::va_list::debug_va_list;
};
}  // namespace zel::fmt
