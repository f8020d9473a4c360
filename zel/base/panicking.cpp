/*
 * Turns a failed check into a PanicInfo and passes it to the system layer's handler, from which
 * control does not come back. Only panic_fmt and panic_nounwind_fmt build that record, the first
 * allowing an unwind and the second forbidding it; the other entry points choose or format a
 * message and end in one of these two. Messages are assembled in local variables and passed on by
 * pointer, which works because the entry point's frame is still in place while the handler runs.
 */
#include "zel/base/panicking.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/panic/panic.hpp"

namespace zel::panicking {

// args is a by-value parameter, so the record points at this frame's own copy and not at the
// caller's object.
void panic_fmt(fmt::Arguments args, const panic::Location* caller) {
    PanicInfo info{&args, caller, true, false};
    __ovelc::ovel_begin_unwind(&info);
}

void panic(Str text, const panic::Location* caller) { panic_fmt(fmt::Arguments::from_str(text), caller); }

fmt::Result display_panic_info(const PanicInfo* info, fmt::Formatter* f) {
    return fmt::write_to<"panicked at {}:\n{}">(f->buf, *info->location, *info->message);
}

void const_panic_fmt(fmt::Arguments args) {
    Option<Str> text = args.as_str();
    // A constant context can only produce a static text; anything else is
    // passed on unchanged rather than trusted blindly.
    if (text.is_none()) panic_fmt(args, ZEL_HERE());
    // panic_fmt does not return, so text holds a value here. t is declared before a and therefore
    // outlives it.
    Str t = text.value();
    fmt::FormatArgs<"{}", Str> a(t);
    panic_fmt(a.get(), ZEL_HERE());
}

void panic_nounwind_fmt(fmt::Arguments args, bool force_no_backtrace, const panic::Location* caller) {
    PanicInfo info{&args, caller, false, force_no_backtrace};
    __ovelc::ovel_begin_unwind(&info);
}

void panic_nounwind(Str text) { panic_nounwind_fmt(fmt::Arguments::from_str(text), false, ZEL_HERE()); }

void panic_nounwind_nobacktrace(Str text) { panic_nounwind_fmt(fmt::Arguments::from_str(text), true, ZEL_HERE()); }

void panic_in_cleanup() { panic_nounwind_nobacktrace("panic in a destructor during cleanup"); }

void panic_cannot_unwind() { panic_nounwind("panic in a function that cannot unwind"); }

void panic_bounds_check(usize index, usize len, const panic::Location* caller) {
    // The message names the length first, so the arguments go in swapped against the parameters.
    // Index 5 with length 3 gives "the len is 3 but the index is 5"; both are usize, so the
    // compiler would not notice a mix-up.
    fmt::FormatArgs<"index out of bounds: the len is {} but the index is {}", usize, usize> args(len, index);
    panic_fmt(args.get(), caller);
}

void panic_null_pointer_dereference(const panic::Location* caller) {
    panic_nounwind_fmt(fmt::Arguments::from_str("null pointer dereference occurred"), false, caller);
}

void panic_null_reference_constructed(const panic::Location* caller) {
    panic_nounwind_fmt(fmt::Arguments::from_str("null reference produced"), false, caller);
}

void panic_misaligned_pointer_dereference(usize required, usize found, const panic::Location* caller) {
    // Both numbers print in hexadecimal with a prefix: required 8 and found 4099 give "a multiple
    // of 0x8 but is 0x1003".
    fmt::FormatArgs<"misaligned pointer dereference: address must be a multiple of {:#x} but is {:#x}", usize, usize> a(
        required, found);
    panic_nounwind_fmt(a.get(), false, caller);
}

void panic_invalid_enum_construction(unsigned __int128 value, const panic::Location* caller) {
    fmt::FormatArgs<"trying to construct an enum from an invalid value {:#x}", unsigned __int128> a(value);
    panic_nounwind_fmt(a.get(), false, caller);
}

void assert_failed_inner(AssertKind kind, fmt::DebugValue left, fmt::DebugValue right, const fmt::Arguments* args,
                         const panic::Location* caller) {
    // Any kind other than Eq and Ne reads as "matches".
    Str op = kind == AssertKind::Eq ? Str("==") : kind == AssertKind::Ne ? Str("!=") : Str("matches");
    if (args == nullptr) {
        fmt::FormatArgs<"assertion `left {} right` failed\n  left: {:?}\n right: {:?}", Str, fmt::DebugValue,
                        fmt::DebugValue>
            a(op, left, right);
        // This call ends the branch without an else, so args is not null below.
        panic_fmt(a.get(), caller);
    }
    fmt::Arguments extra = *args;
    fmt::FormatArgs<"assertion `left {} right` failed: {}\n  left: {:?}\n right: {:?}", Str, fmt::Arguments,
                    fmt::DebugValue, fmt::DebugValue>
        a(op, extra, left, right);
    panic_fmt(a.get(), caller);
}

fmt::Result debug_pattern(const Pattern* p, fmt::Formatter* f) { return f->write_str(p->text); }

void assert_matches_failed(fmt::DebugValue left, Str pattern, const fmt::Arguments* args,
                           const panic::Location* caller) {
    // The wrapper gives the text a Debug form without quotes, and as a local it stays alive while
    // the report is made.
    Pattern p{pattern};
    assert_failed_inner(AssertKind::Match, left, fmt::debug_value(p), args, caller);
}

}  // namespace zel::panicking

namespace zel::option {
void unwrap_failed(const panic::Location* caller) {
    panicking::panic("called `Option::unwrap()` on a `None` value", caller);
}
void expect_failed(Str msg, const panic::Location* caller) { panicking::panic(msg, caller); }
}  // namespace zel::option

namespace zel::result {
void unwrap_failed(Str msg, fmt::DebugValue value, const panic::Location* caller) {
    // A msg of "open" with a value whose Debug form is 2 reads "open: 2".
    panic_at<"{}: {:?}">(caller, msg, value);
}
}  // namespace zel::result
