// The Unix process extensions for programs: the parent's id. The status
// extensions (from_raw, into_raw, signal, core_dumped, stopped_signal,
// continued) are members of process::ExitStatus and ExitStatusError.
#pragma once

#include "zel/system/process/process.hpp"
#include "zel/system/sys/os/unix.hpp"

namespace zel::os::unix_::process {

// The parent's id (getppid).
inline u32 parent_id() { return sys::os::unix_::getppid(); }

}  // namespace zel::os::unix_::process
