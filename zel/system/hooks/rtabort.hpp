// Upward hook: the runtime abort, for the operating-system half's fatal
// conditions that cannot unwind.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::rt {

// The runtime abort: "fatal runtime error: " + message + ", aborting" and a
// line feed on raw standard error, then abort (SIGABRT).
[[noreturn]] void rtabort(Str message) ZEL_LINK("_ZN3zel2rt7rtabortE");

}  // namespace zel::rt
