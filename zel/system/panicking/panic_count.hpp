// The panic counts: how many panics are in progress in the process and on
// this thread, and whether this thread is running a panic hook.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"
#include "zel/system/hooks/panic_count.hpp"

namespace zel::panicking::panic_count {

// GLOBAL_PANIC_COUNT and ALWAYS_ABORT_BIT: zel/system/hooks/panic_count.hpp.

struct LocalPanicCount {
    usize count;
    bool in_panic_hook;
};
extern constinit thread_local LocalPanicCount THREAD_PANIC_COUNT;

enum class MustAbort : u8 { Proceed = 0, AlwaysAbort = 1, PanicInHook = 2 };

ZEL_API MustAbort increase(bool run_panic_hook) ZEL_LINK("_ZN3zel9panicking11panic_count8increaseE");
ZEL_API void decrease() ZEL_LINK("_ZN3zel9panicking11panic_count8decreaseE");
ZEL_API void finished_panic_hook() ZEL_LINK("_ZN3zel9panicking11panic_count19finished_panic_hookE");
ZEL_API usize get_count() ZEL_LINK("_ZN3zel9panicking11panic_count9get_countE");
ZEL_API bool is_zero_slow_path() ZEL_LINK("_ZN3zel9panicking11panic_count17is_zero_slow_pathE");

// True while the calling thread unwinds from a panic.
ZEL_API bool is_panicking() ZEL_LINK("_ZN3zel9panicking11panic_count12is_panickingE");

}  // namespace zel::panicking::panic_count
