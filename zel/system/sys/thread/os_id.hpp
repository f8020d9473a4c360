// The kernel's id of the calling thread.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::sys::thread::unix_ {

// gettid() where the C library has it, else the system call.
u64 os_thread_id() ZEL_LINK("_ZN3zel3sys6thread4unix12os_thread_idE");

}  // namespace zel::sys::thread::unix_
