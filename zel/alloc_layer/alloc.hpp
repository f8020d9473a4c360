// The allocation layer's view of the global allocator: the shim entry points
// that the system layer provides, and allocation-failure reporting.
#pragma once

#include "zel/base/alloc/layout.hpp"

namespace __ovelc {
// The allocator shim. Compiled code calls these by name; the system layer
// forwards them to the system allocator.
ZEL_API void* __ovel_alloc(zel::usize size, zel::usize align) ZEL_LINK("_ZN7__ovelc12__ovel_allocE");
ZEL_API void __ovel_dealloc(void* ptr, zel::usize size, zel::usize align) ZEL_LINK("_ZN7__ovelc14__ovel_deallocE");
ZEL_API void* __ovel_realloc(void* ptr, zel::usize old_size, zel::usize align, zel::usize new_size)
    ZEL_LINK("_ZN7__ovelc14__ovel_reallocE");
ZEL_API void* __ovel_alloc_zeroed(zel::usize size, zel::usize align) ZEL_LINK("_ZN7__ovelc19__ovel_alloc_zeroedE");
[[noreturn]] ZEL_API void __ovel_alloc_error_handler(zel::usize size, zel::usize align)
    ZEL_LINK("_ZN7__ovelc26__ovel_alloc_error_handlerE");
// Called before allocating, so that a program cannot link without this shim.
ZEL_API void __ovel_no_alloc_shim_is_unstable_v2() ZEL_LINK("_ZN7__ovelc35__ovel_no_alloc_shim_is_unstable_v2E");

// The allocation layer's own allocation-failure handler, for builds without
// the system layer: a non-unwinding panic "memory allocation of {} bytes
// failed". The library itself never calls it.
[[noreturn]] ZEL_API void __ovel_default_alloc_error_handler(zel::usize size, zel::usize align)
    ZEL_LINK("_ZN7__ovelc34__ovel_default_alloc_error_handlerE");
}  // namespace __ovelc

namespace zel::alloc {

// Reports an allocation failure; ends the process through the hook and abort.
[[noreturn]] ZEL_API void handle_alloc_error(Layout layout) ZEL_LINK("_ZN3zel5alloc18handle_alloc_errorE");

// Typed helpers over the shim for the library's own use.
inline void* alloc(Layout l) { return __ovelc::__ovel_alloc(l.size, l.align); }
inline void dealloc(void* p, Layout l) { __ovelc::__ovel_dealloc(p, l.size, l.align); }

// Allocates or ends the process through handle_alloc_error.
inline void* alloc_or_die(Layout l) {
    __ovelc::__ovel_no_alloc_shim_is_unstable_v2();
    void* p = __ovelc::__ovel_alloc(l.size, l.align);
    if (ZEL_UNLIKELY(p == nullptr)) handle_alloc_error(l);
    return p;
}

}  // namespace zel::alloc
