// The runtime entry, cleanup and the runtime abort.
#pragma once

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/system/hooks/rtabort.hpp"

#include <atomic>

namespace zel::rt {

// The main thread's ThreadId value, 0 until the runtime entry ran.
extern constinit std::atomic<u64> MAIN_THREAD_ID;

// The program's main as the compiler passes it: a callable trait object
// whose call entry returns the exit code.
using MainFn = DynFn<i32>;

// SIGPIPE policy byte chosen by the program's compiler.
enum SigpipePolicy : u8 { SIGPIPE_DEFAULT = 0, SIGPIPE_INHERIT = 1, SIGPIPE_IGNORE = 2, SIGPIPE_DFL = 3 };

// Prepares the process, runs main and returns the exit code that the
// program's own main returns. Every failure inside ends the process.
ZEL_API isize lang_start_internal(MainFn main, isize argc, const u8* const* argv, u8 sigpipe)
    ZEL_LINK("_ZN3zel2rt19lang_start_internalE");

// The one-time runtime cleanup: flushes standard output. Later calls return
// at once.
void cleanup() ZEL_LINK("_ZN3zel2rt7cleanupE");

}  // namespace zel::rt
