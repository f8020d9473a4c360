// What the spawning code of programs hands to the library: the new
// thread's handle and its start routine, boxed, and the cache of the
// default stack size that every program in the process shares. The steps
// of a native thread's start that are not the operating system's are
// declared with the other upward hooks (start_thread, drop_init).
#pragma once

#include <atomic>

#include "zel/alloc_layer/boxed.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/system/hooks/thread.hpp"
#include "zel/system/thread/thread.hpp"

namespace zel::thread::lifecycle {

// A boxed call-once callable.
using BoxFnOnce = DynFn<void>;

struct ThreadInit {
    Thread handle;  // one strong reference, owned by the record
    BoxFnOnce rust_start;
};
static_assert(sizeof(ThreadInit) == 24);

// Runs a boxed call-once callable and frees its storage (not its value:
// call-once consumed it).
// The storage goes also when the call unwinds (a thread exit by
// pthread_exit passes through here).
inline void call_once_and_free(BoxFnOnce f) { boxed::DynBox<FnVTable<void>>::from_raw(f).call_once(); }

namespace spawn_unchecked::closure0 {
// The default stack size of spawned threads, 0 until the spawning code of
// a program computes it. The library's own code never touches it.
ZEL_API extern constinit std::atomic<usize> MIN
    ZEL_LINK("_ZN3zel6thread9lifecycle15spawn_unchecked24_$u7b$closure$u23$0$u7d$3MINE");
}  // namespace spawn_unchecked::closure0

}  // namespace zel::thread::lifecycle
