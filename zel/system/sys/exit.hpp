// The exit guard: only one thread goes on to the C library's exit.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::sys::exit {
[[noreturn]] void exit(i32 code) ZEL_LINK("_ZN3zel3sys4exit4exitE");
// Only one thread may go on to the C library's exit; see exit.cpp.
void unique_thread_exit() ZEL_LINK("_ZN3zel3sys4exit18unique_thread_exitE");
}  // namespace zel::sys::exit
