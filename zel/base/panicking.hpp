// The panic entry points of the base layer: what compiled code calls when a
// check fails. None of them returns. They know nothing of threads or output:
// each builds a PanicInfo and hands it to the system layer's panic handler.
#pragma once

#include <source_location>

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::fmt {
struct DebugValue;
}

namespace zel::panicking {

// What the base layer hands to the panic handler. The message is borrowed:
// it lives in the frame of the entry point until the handler is done with it.
struct PanicInfo {
    const fmt::Arguments* message;
    const panic::Location* location;
    bool can_unwind;
    bool force_no_backtrace;
};

// Unwinding panic with formatting arguments at the caller's location.
[[noreturn]] ZEL_API void panic_fmt(fmt::Arguments args, const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking9panic_fmtE");

// What the base layer's PanicInfo shows: "panicked at LOCATION:", a line
// feed, then the message.
ZEL_API fmt::Result display_panic_info(const PanicInfo* info, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel9panicking73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..panicking..PanicInfo$GT$3fmtE");

// Unwinding panic with a static text at the caller's location.
[[noreturn]] ZEL_API void panic(Str text, const panic::Location* caller) ZEL_LINK("_ZN3zel9panicking5panicE");

// Unwinding panic from a constant context: the arguments are one static
// text, passed on through a "{}" argument, at a fixed location.
[[noreturn]] ZEL_API void const_panic_fmt(fmt::Arguments args) ZEL_LINK("_ZN3zel9panicking15const_panic_fmtE");

// Non-unwinding panic with arguments at the caller's location; the process
// ends after the hook has run.
[[noreturn]] ZEL_API void panic_nounwind_fmt(fmt::Arguments args, bool force_no_backtrace,
                                             const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking18panic_nounwind_fmtE");

// Non-unwinding panic with a static text at a fixed location inside the
// library.
[[noreturn]] ZEL_API void panic_nounwind(Str text) ZEL_LINK("_ZN3zel9panicking14panic_nounwindE");

// The same without a backtrace.
[[noreturn]] ZEL_API void panic_nounwind_nobacktrace(Str text)
    ZEL_LINK("_ZN3zel9panicking26panic_nounwind_nobacktraceE");

// "panic in a destructor during cleanup", without a backtrace.
[[noreturn]] ZEL_API void panic_in_cleanup() ZEL_LINK("_ZN3zel9panicking16panic_in_cleanupE");

// "panic in a function that cannot unwind": what an unwind escaping a frame
// that must not unwind turns into.
[[noreturn]] ZEL_API void panic_cannot_unwind() ZEL_LINK("_ZN3zel9panicking19panic_cannot_unwindE");

// "index out of bounds: the len is {len} but the index is {index}".
[[noreturn]] ZEL_API void panic_bounds_check(usize index, usize len, const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking18panic_bounds_checkE");

// Non-unwinding checks of raw pointers and enum values, at the caller's
// location.
[[noreturn]] ZEL_API void panic_null_pointer_dereference(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking30panic_null_pointer_dereferenceE");
[[noreturn]] ZEL_API void panic_null_reference_constructed(const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking32panic_null_reference_constructedE");
[[noreturn]] ZEL_API void panic_misaligned_pointer_dereference(usize required, usize found,
                                                               const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking36panic_misaligned_pointer_dereferenceE");
[[noreturn]] ZEL_API void panic_invalid_enum_construction(unsigned __int128 value, const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking31panic_invalid_enum_constructionE");

// The operator of a failed assertion: "==", "!=" or "matches".
enum class AssertKind : u8 { Eq = 0, Ne = 1, Match = 2 };

// "assertion `left OP right` failed" (": " and the arguments when args is
// not null), then the two sides in their Debug form, one per line.
[[noreturn]] ZEL_API void assert_failed_inner(AssertKind kind, fmt::DebugValue left, fmt::DebugValue right,
                                              const fmt::Arguments* args, const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking19assert_failed_innerE");

// The right side of a failed "matches" assertion: the pattern's source
// text, whose Debug form is the text itself, unquoted. Local to
// assert_matches_failed in its link path, beside it here.
struct Pattern {
    Str text;
};
ZEL_API fmt::Result debug_pattern(const Pattern* p, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel9panicking21assert_matches_failed92_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..panicking.."
    "assert_matches_failed..Pattern$GT$3fmtE");

// "assertion `left matches right` failed" with the value and the pattern
// text; args as for assert_failed_inner.
[[noreturn]] ZEL_API void assert_matches_failed(fmt::DebugValue left, Str pattern, const fmt::Arguments* args,
                                                const panic::Location* caller)
    ZEL_LINK("_ZN3zel9panicking21assert_matches_failedE");

}  // namespace zel::panicking

namespace zel::fmt {
template <> struct Display<panicking::PanicInfo> {
    static constexpr auto fn = &panicking::display_panic_info;
};
template <> struct Debug<panicking::Pattern> {
    static constexpr auto fn = &panicking::debug_pattern;
};
}  // namespace zel::fmt

// The location of the line that uses it, as a constant record.
#define ZEL_HERE()                                                                \
    ([]() -> const ::zel::panic::Location* {                                      \
        static constexpr ::zel::panic::Location loc{                              \
            ::zel::Str(__FILE__), static_cast<::zel::u32>(__LINE__),              \
            static_cast<::zel::u32>(::std::source_location::current().column())}; \
        return &loc;                                                              \
    }())

namespace __ovelc {
// The panic handler, provided by the system layer.
[[noreturn]] ZEL_API void ovel_begin_unwind(const zel::panicking::PanicInfo* info)
    ZEL_LINK("_ZN7__ovelc17ovel_begin_unwindE");
}  // namespace __ovelc
