// C++ front end: the program's arguments as the loader handed them over, the
// first being the program's name. They are NUL-terminated byte strings read
// in place: never copied, changed or freed, and valid for the whole process.
#pragma once

#include "zel/system/sys/args/unix.hpp"

namespace zel::env {

// Empty when the process has none (the saver did not run).
inline Slice<const u8* const> args_raw() { return ::zel::sys::args::unix_::imp::argv(); }

}  // namespace zel::env
