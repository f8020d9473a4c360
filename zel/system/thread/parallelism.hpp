// How many threads a program can usefully run at once.
#pragma once

#include "zel/base/io/traits.hpp"

namespace zel::thread::functions {

// The number of CPUs the calling thread may run on (its affinity mask, or
// the CPUs online when the mask cannot be read), lowered to the cgroup CPU
// quota when there is one. Never 0: a quota below one CPU counts as one.
// Fails with the OS error when neither the mask nor the online count can
// be read, and with "the number of hardware threads is not known for the
// target platform" (NotFound) when the system reports no CPUs at all.
// Each call reads the system afresh.
ZEL_API zel::io::RawIoResult<usize> available_parallelism()
    ZEL_LINK("_ZN3zel6thread9functions21available_parallelismE");

}  // namespace zel::thread::functions
