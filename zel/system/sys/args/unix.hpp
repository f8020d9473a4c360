// The process's arguments as the loader handed them over, saved at load
// time and again by the runtime entry. Stored raw; never freed or changed.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::sys::args::unix_::imp {

// The saved argument vector; an empty slice when there is none.
ZEL_API Slice<const u8* const> argv() ZEL_LINK("_ZN3zel3sys4args4unix3imp4argvE");

// Called by the runtime entry with what the program's main received.
void save(isize argc, const u8* const* argv);

}  // namespace zel::sys::args::unix_::imp
