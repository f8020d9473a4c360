#pragma once

#include "zel/base/core/types.hpp"
#include "zel/system/sys/exit.hpp"
#include "zel/system/sys/pal/unix/abort.hpp"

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
