// The single-threaded lazy cell of the base layer: its generic body is
// compiled into its users; the library carries the poisoned-cell panic.
#pragma once

#include "zel/base/panic/location.hpp"

namespace zel::cell::lazy {

// "LazyCell instance has previously been poisoned": an earlier initialiser
// panicked, so the cell can never be initialised. Reported at the caller.
[[noreturn]] ZEL_API ZEL_COLD void panic_poisoned(const panic::Location* caller)
    ZEL_LINK("_ZN3zel4cell4lazy14panic_poisonedE");

}  // namespace zel::cell::lazy
