// Upward hook: the catch primitive and the payload of what it caught, for
// the catch sites of the operating-system half (thread-local destructors).
#pragma once

#include "zel/base/panic/any.hpp"

namespace zel::panicking {

using BoxAny = any::DynAny;  // a boxed dynamically typed value

namespace catch_unwind {
// The catch primitive for code outside the library: calls f(data) and
// returns 0, or runs on_panic(data, exception) for an unwind that left f
// and returns 1. The code is the library's own primitive under a second,
// exported name; callers reach it through their GOT, without a PLT stub.
ZEL_API __attribute__((noplt)) i32 try_raw(void (*f)(void*), void* data, void (*on_panic)(void* data, void* exception))
    ZEL_LINK("_ZN3zel9panicking12catch_unwind7try_rawE");
// What a catch site calls with the exception it received: the payload box.
ZEL_API BoxAny cleanup(void* exception) ZEL_LINK("_ZN3zel9panicking12catch_unwind7cleanupE");
}  // namespace catch_unwind

}  // namespace zel::panicking
