// The catch primitive: the one place where an unwind is stopped. It is an
// assembly function per architecture because it needs its own unwind data
// (a catch-all call-site record for f, and a record for on_panic so that an
// unwind out of on_panic can continue to an outer catch site).
#pragma once

#include <unwind.h>

#include "zel/base/core/types.hpp"

namespace zel::unwind {

// Calls f(data) and returns 0. If an unwind leaves f, it stops here:
// on_panic(data, exception) runs with the unwinder's exception pointer, and
// try_raw returns 1.
__attribute__((visibility("hidden"))) i32 try_raw(void (*f)(void*), void* data,
                                                  void (*on_panic)(void* data, void* exception))
    ZEL_LINK("_ZN3zel6unwind7try_rawE");

// The personality named by try_raw's unwind data: a hidden alias of
// ovel_eh_personality, so the reference stays inside the library.
_Unwind_Reason_Code personality(int version, _Unwind_Action actions, u64 exception_class, _Unwind_Exception* exception,
                                _Unwind_Context* context) ZEL_LINK("_ZN3zel6unwind11personalityE");

}  // namespace zel::unwind
