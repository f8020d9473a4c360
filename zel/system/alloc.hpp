// The global allocator of the system layer and allocation-failure handling.
#pragma once

#include <atomic>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/system/hooks/alloc.hpp"

namespace zel::alloc {

using AllocErrorHook = void (*)(Layout layout);

// The allocation-failure hook; null means the default hook.
ZEL_API extern constinit std::atomic<AllocErrorHook> HOOK;

ZEL_API void set_alloc_error_hook(AllocErrorHook hook) ZEL_LINK("_ZN3zel5alloc20set_alloc_error_hookE");
ZEL_API void default_alloc_error_hook(Layout layout) ZEL_LINK("_ZN3zel5alloc24default_alloc_error_hookE");
// Runs the hook, then aborts; never unwinds.
[[noreturn]] ZEL_API void ovel_oom(Layout layout) ZEL_LINK("_ZN3zel5alloc8ovel_oomE");

}  // namespace zel::alloc
