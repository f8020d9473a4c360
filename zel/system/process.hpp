#pragma once

#include "zel/base/core/types.hpp"

namespace zel::process {

// Runs the runtime cleanup, takes the exit guard and calls the C library's
// exit. The caller's stack is not unwound.
[[noreturn]] ZEL_API void exit(i32 code) ZEL_LINK("_ZN3zel7process4exitE");

// Ends the process with SIGABRT: no message, no cleanup, no flushing.
[[noreturn]] ZEL_API void abort() ZEL_LINK("_ZN3zel7process5abortE");

}  // namespace zel::process

namespace __ovelc {
[[noreturn]] ZEL_API void __ovel_abort() ZEL_LINK("_ZN7__ovelc12__ovel_abortE");
}  // namespace __ovelc

namespace zel::sys::exit {
[[noreturn]] void exit(i32 code) ZEL_LINK("_ZN3zel3sys4exit4exitE");
// Only one thread may go on to the C library's exit; see process.cpp.
void unique_thread_exit() ZEL_LINK("_ZN3zel3sys4exit18unique_thread_exitE");
}  // namespace zel::sys::exit

namespace zel::sys::pal::unix_ {
[[noreturn]] void abort_internal() ZEL_LINK("_ZN3zel3sys3pal4unix14abort_internalE");
}  // namespace zel::sys::pal::unix
