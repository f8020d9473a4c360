// The exception object that carries a panic through the platform unwinder.
// The unwinder sees only its first 32 bytes; the rest belongs to this
// runtime and is read only after the class and the canary say the object is
// ours.
#pragma once

#include <unwind.h>

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/types.hpp"

namespace zel::panic_unwind::imp {

// "QAX\0OVEL" read as a little-endian 64-bit value.
inline constexpr u64 EXCEPTION_CLASS = 0x4C45564F00584151;

// Its address, not its value, marks the exceptions of this copy of the
// runtime: another copy in the same process uses the same class.
extern const u8 RUNTIME_CANARY;

struct alignas(16) Exception {
    _Unwind_Exception header;
    const u8* canary;   // &RUNTIME_CANARY
    Dyn<VTable> cause;  // the boxed payload
    // Set by the personality routine when the search phase fails in a frame
    // that must not be unwound (or whose unwind data cannot be read). 0 at
    // the raise. The raise reads it back because the unwinder's return value
    // is not reliable on every target.
    u8 search_failed;
};
static_assert(sizeof(_Unwind_Exception) == 32);
static_assert(sizeof(Exception) == 64 && alignof(Exception) == 16);
static_assert(__builtin_offsetof(Exception, canary) == 32);
static_assert(__builtin_offsetof(Exception, cause) == 40);
static_assert(__builtin_offsetof(Exception, search_failed) == 56);

// Whether the unwinder's exception is one this runtime raised.
bool is_own(const _Unwind_Exception* exception) ZEL_LINK("_ZN3zel12panic_unwind3imp6is_ownE");

// Marks a failed search phase in exception, if it is one of ours; other
// objects are left untouched.
void record_search_failure(_Unwind_Exception* exception) ZEL_LINK("_ZN3zel12panic_unwind3imp21record_search_failureE");

// The reason a raise of exception came back: _URC_FATAL_PHASE1_ERROR (3)
// when the search failed in a frame, _URC_END_OF_STACK (5) when it ran off
// the stack without finding a catch site.
u32 raise_failure_code(const Exception* exception) ZEL_LINK("_ZN3zel12panic_unwind3imp18raise_failure_codeE");

// A forced unwind (thread exit or cancellation by the C library) that the
// personality has just sent into a catch site's landing pad. Catch sites do
// not stop a forced unwind: the cleanup call they make resumes it. Set and
// read on the unwinding thread only.
extern constinit thread_local _Unwind_Exception* FORCED_UNWIND_AT_CATCH
    ZEL_LINK("_ZN3zel12panic_unwind3imp22FORCED_UNWIND_AT_CATCHE");

}  // namespace zel::panic_unwind::imp
