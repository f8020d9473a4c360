// The panic entry points of the base layer: what compiled code calls when a
// check fails. None of them returns.
#pragma once

#include <source_location>

#include "zel/base/core/slice.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::panicking {

// What the base layer hands to the panic handler of the system layer. The
// message becomes formatting arguments once the formatting engine exists;
// until then it is a static text.
struct PanicInfo {
    Str message;
    const panic::Location* location;
    bool can_unwind;
    bool force_no_backtrace;
};

// Unwinding panic with a static text at the caller's location.
[[noreturn]] ZEL_API void panic(Str text, const panic::Location* caller) ZEL_LINK("_ZN3zel9panicking5panicE");

// Non-unwinding panic with a static text at a fixed location inside the
// library; the process ends after the report.
[[noreturn]] ZEL_API void panic_nounwind(Str text) ZEL_LINK("_ZN3zel9panicking14panic_nounwindE");

}  // namespace zel::panicking

// The location of the line that uses it, as a constant record.
#define ZEL_HERE()                                                                      \
    ([]() -> const ::zel::panic::Location* {                                            \
        static constexpr ::zel::panic::Location loc{                                    \
            ::zel::Str(__FILE__), static_cast<::zel::u32>(__LINE__),                    \
            static_cast<::zel::u32>(::std::source_location::current().column())};                                \
        return &loc;                                                                    \
    }())

namespace __ovelc {
// The panic handler, provided by the system layer.
[[noreturn]] void ovel_begin_unwind(const zel::panicking::PanicInfo* info) ZEL_LINK("_ZN7__ovelc17ovel_begin_unwindE");
}  // namespace __ovelc
