// The current-thread slot and the calls that read it. CURRENT is a plain TLS
// word shared with program code: 0 none yet, 1 busy (a handle is being
// made), 2 destroyed (released at thread exit), else the raw form of the
// thread's own handle, which holds one strong reference.
#pragma once

#include <source_location>

#include "zel/system/hooks/thread.hpp"
#include "zel/system/thread/thread.hpp"

namespace zel::thread::current {

inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

ZEL_API extern constinit thread_local usize CURRENT;

// This thread's handle, made on first use.
inline Thread current(std::source_location at = std::source_location::current());
// The same, but after thread exit released the handle a fresh unnamed one
// with the thread's id (stored nowhere) instead of the panic.
ZEL_API RawThread current_or_unnamed() ZEL_LINK("_ZN3zel6thread7current18current_or_unnamedE");
// The slow path of current() for a slot holding NONE, BUSY or DESTROYED.
ZEL_API RawThread init_current(usize slot, const panic::Location* caller)
    ZEL_LINK("_ZN3zel6thread7current12init_currentE");

inline Thread current(std::source_location at) {
    usize v = CURRENT;
    if (ZEL_LIKELY(v > DESTROYED))
        return Thread::clone_from_raw(reinterpret_cast<const ::zel::thread::thread::Inner*>(v));
    panic::Location loc{Str(at.file_name(), __builtin_strlen(at.file_name())), at.line(), at.column()};
    return init_current(v, &loc);
}

// Thread start: installs the new thread's handle, or the runtime abort
// "current thread handle already set during thread spawn".
void set_current(Thread t) ZEL_LINK("_ZN3zel6thread7current11set_currentE");
// The name a panic report gives this thread, without making a handle: its
// own name, else "main" for the runtime's main thread, else "<unnamed>".
Str name_for_report() ZEL_LINK("_ZN3zel6thread7current15name_for_reportE");
// The thread's id, drawn and stored on first use.
u64 id_or_new() ZEL_LINK("_ZN3zel6thread7current9id_or_newE");

}  // namespace zel::thread::current
