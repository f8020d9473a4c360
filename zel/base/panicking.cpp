#include "zel/base/panicking.hpp"

#include "zel/base/fmt/compile.hpp"

namespace zel::panicking {

void panic_fmt(fmt::Arguments args, const panic::Location* caller) {
    PanicInfo info{&args, caller, true, false};
    __ovelc::ovel_begin_unwind(&info);
}

void panic(Str text, const panic::Location* caller) { panic_fmt(fmt::Arguments::from_str(text), caller); }

void panic_nounwind_fmt(fmt::Arguments args, bool force_no_backtrace, const panic::Location* caller) {
    PanicInfo info{&args, caller, false, force_no_backtrace};
    __ovelc::ovel_begin_unwind(&info);
}

void panic_nounwind(Str text) { panic_nounwind_fmt(fmt::Arguments::from_str(text), false, ZEL_HERE()); }

void panic_nounwind_nobacktrace(Str text) {
    panic_nounwind_fmt(fmt::Arguments::from_str(text), true, ZEL_HERE());
}

void panic_in_cleanup() { panic_nounwind_nobacktrace("panic in a destructor during cleanup"); }

void panic_cannot_unwind() { panic_nounwind("panic in a function that cannot unwind"); }

void panic_bounds_check(usize index, usize len, const panic::Location* caller) {
    fmt::FormatArgs<"index out of bounds: the len is {} but the index is {}", usize, usize> args(len, index);
    panic_fmt(args.get(), caller);
}

}  // namespace zel::panicking
