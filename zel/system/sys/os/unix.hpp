// The process environment and the calling thread's errno, for the portable
// half. Inline: the C++ front end compiles them into programs too.
#pragma once

#include <errno.h>
#include <stdlib.h>

namespace zel::sys::os::unix_ {

// The value of an environment variable as the C library holds it (bytes
// up to a NUL), null when it is not set. There is no environment lock yet,
// and getenv only reads.
inline const char* getenv(const char* name) { return ::getenv(name); }

// The address of the calling thread's errno: distinct for every live
// thread, so it names the thread without a handle.
inline int* errno_location() { return __errno_location(); }

}  // namespace zel::sys::os::unix_
