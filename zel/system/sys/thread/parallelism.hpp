// The operating-system half of available_parallelism: the CPUs the calling
// thread may run on, bounded by the cgroup CPU quota.
#pragma once

#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"

namespace zel::sys::thread::unix_ {

// Never 0 when it succeeds.
zel::io::IoResult<usize> available_parallelism();

// The same with the cgroup files looked up below `root` (see
// cgroups::quota_with_root).
zel::io::IoResult<usize> available_parallelism_with_root(zel::path::Path root);

}  // namespace zel::sys::thread::unix_
