// Thread-local destructors: registered with the C library when it has
// __cxa_thread_atexit_impl, else kept in a per-thread list that the guard
// key's destructor runs at thread exit. The guard key also releases the
// thread's handle, after every other thread-local destructor.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::sys::thread_local_ {

using Dtor = void (*)(void*);

namespace destructors {
namespace linux_like {
// Has dtor(object) run when the calling thread exits.
ZEL_API void register_(void* object, Dtor dtor)
    ZEL_LINK("_ZN3zel3sys12thread_local11destructors10linux_like8registerE");
}  // namespace linux_like

namespace list {
// The fallback when the C library keeps no list of its own: last
// registered, first run, destructors registered meanwhile included.
// Exported so that the fallback, dead on current C libraries, is still
// exercised by tests.
ZEL_API void register_(void* object, Dtor dtor) ZEL_LINK("_ZN3zel3sys12thread_local11destructors4list8registerE");
}  // namespace list
}  // namespace destructors

namespace guard::key {
// Marks this thread so that run() is called when it exits.
void enable() ZEL_LINK("_ZN3zel3sys12thread_local5guard3key6enableE");
// The guard key's destructor: the fallback list, then the thread's handle.
void run(void*) ZEL_LINK("_ZN3zel3sys12thread_local5guard3key6enable3runE");
}  // namespace guard::key

namespace abort_on_dtor_unwind {
// Runs a thread-local value's destructor; a panic out of it is the
// runtime abort "thread local panicked on drop".
struct DtorUnwindGuard {
    static void drop(void (*dtor)(void*), void* value)
        ZEL_LINK("_ZN3zel3sys12thread_local20abort_on_dtor_unwind15DtorUnwindGuard4dropE");
};
}  // namespace abort_on_dtor_unwind

}  // namespace zel::sys::thread_local_
