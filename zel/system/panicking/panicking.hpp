// The panic machinery of the system layer: payloads, the hook registry, the
// default report, raising, catching and re-raising.
#pragma once

#include <type_traits>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/boxed.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panic/any.hpp"
#include "zel/base/panic/location.hpp"
#include "zel/system/hooks/catch.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace zel::panicking {

// The payload interface: drop, size, alignment, Display, take_box, get,
// as_str (a text available without running formatting code).
struct PanicPayloadVTable {
    VTable header;
    fmt::Result (*fmt)(void* self, fmt::Formatter* f);
    BoxAny (*take_box)(void* self);
    any::DynAny (*get)(void* self);
    Option<Str> (*as_str)(void* self);
};
using PanicPayload = Dyn<PanicPayloadVTable>;  // borrowed, mutable

// What hooks receive.
struct PanicHookInfo {
    any::DynAny payload;
    const panic::Location* location;
    bool can_unwind;
    bool force_no_backtrace;
};

// "panicked at LOCATION", then ":", a line feed and the text when the
// payload is a string slice or an owned string.
ZEL_API fmt::Result display_panic_hook_info(const PanicHookInfo* info, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel9panicking77_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..panicking..PanicHookInfo$GT$3fmtE");

using HookFn = DynFn<void, const PanicHookInfo*>;  // boxed; data null = the default hook

struct HookRegistry {
    sys::sync::rwlock::futex::RwLock lock;
    HookFn hook;
};
ZEL_API extern constinit HookRegistry HOOK;

// The text of a payload that is a string slice or an owned string, else
// "Box<dyn Any>".
ZEL_API Str payload_as_str(any::DynAny payload) ZEL_LINK("_ZN3zel9panicking14payload_as_strE");

ZEL_API void default_hook(const PanicHookInfo* info) ZEL_LINK("_ZN3zel9panicking12default_hookE");

// Replaces the hook; the previous custom hook is dropped after the lock is
// released. Panics when called from a panicking thread.
ZEL_API void set_hook(HookFn hook) ZEL_LINK("_ZN3zel9panicking8set_hookE");
// Puts the default hook back and returns the previous one (the default as a
// boxed callable when none was set).
ZEL_API HookFn take_hook() ZEL_LINK("_ZN3zel9panicking9take_hookE");

// Counts, the hook, then the raise.
[[noreturn]] ZEL_API void panic_with_hook(PanicPayload payload, const panic::Location* location, bool can_unwind,
                                          bool force_no_backtrace) ZEL_LINK("_ZN3zel9panicking15panic_with_hookE");

// A panic whose payload is a static text (the payload can be taken once).
[[noreturn]] ZEL_API void begin_panic(Str text, const panic::Location* location)
    ZEL_LINK("_ZN3zel9panicking11begin_panicE");

// Re-raises a caught payload without running the hook.
[[noreturn]] ZEL_API void resume_unwind(BoxAny payload) ZEL_LINK("_ZN3zel9panicking13resume_unwindE");

}  // namespace zel::panicking

namespace zel::fmt {
template <> struct Display<panicking::PanicHookInfo> {
    static constexpr auto fn = &panicking::display_panic_hook_info;
};
}  // namespace zel::fmt

namespace zel::panic {
[[noreturn]] ZEL_API void resume_unwind(panicking::BoxAny payload) ZEL_LINK("_ZN3zel5panic13resume_unwindE");
}  // namespace zel::panic

namespace __ovelc {
// Hands the payload to the unwinding runtime; a failed raise aborts.
[[noreturn]] ZEL_API void ovel_panic(zel::panicking::PanicPayload payload) ZEL_LINK("_ZN7__ovelc10ovel_panicE");
// Raises the exception; returns only when the raise failed, with the reason.
ZEL_API zel::u32 __ovel_start_panic(zel::panicking::PanicPayload payload) ZEL_LINK("_ZN7__ovelc18__ovel_start_panicE");
// Frees the exception a catch site received and returns its payload.
ZEL_API zel::panicking::BoxAny __ovel_panic_cleanup(void* exception) ZEL_LINK("_ZN7__ovelc20__ovel_panic_cleanupE");
[[noreturn]] ZEL_API void __ovel_drop_panic() ZEL_LINK("_ZN7__ovelc17__ovel_drop_panicE");
[[noreturn]] ZEL_API void __ovel_foreign_exception() ZEL_LINK("_ZN7__ovelc24__ovel_foreign_exceptionE");
}  // namespace __ovelc
