// Ending the process with SIGABRT.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::sys::pal::unix_ {
[[noreturn]] void abort_internal() ZEL_LINK("_ZN3zel3sys3pal4unix14abort_internalE");
}  // namespace zel::sys::pal::unix_
