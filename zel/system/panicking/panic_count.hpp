// Whether the calling thread is panicking: the one question lock poisoning
// asks of the panic machinery.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::panicking::panic_count {

// True while the calling thread unwinds from a panic.
ZEL_API bool is_panicking() ZEL_LINK("_ZN3zel9panicking11panic_count12is_panickingE");

}  // namespace zel::panicking::panic_count
