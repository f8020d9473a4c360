// The calling thread's errno, for the portable half. Inline: the C++ front
// end compiles it into programs too.
#pragma once

#include <errno.h>

namespace zel::sys::os::unix_ {

// The address of the calling thread's errno: distinct for every live
// thread, so it names the thread without a handle.
inline int* errno_location() { return __errno_location(); }

}  // namespace zel::sys::os::unix_
