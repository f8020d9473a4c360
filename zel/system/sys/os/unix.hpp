// The calling thread's errno and the process ids, for the portable half.
// Inline: the C++ front end compiles them into programs too.
#pragma once

#include <errno.h>
#include <unistd.h>

#include "zel/base/core/types.hpp"

namespace zel::sys::os::unix_ {

// The address of the calling thread's errno: distinct for every live
// thread, so it names the thread without a handle.
inline int* errno_location() { return __errno_location(); }

inline u32 getpid() { return static_cast<u32>(::getpid()); }
inline u32 getppid() { return static_cast<u32>(::getppid()); }

}  // namespace zel::sys::os::unix_
