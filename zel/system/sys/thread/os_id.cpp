#include "zel/system/sys/thread/os_id.hpp"

#include <sys/syscall.h>
#include <unistd.h>

// Older C libraries lack it; then the system call is made directly.
extern "C" pid_t gettid() __attribute__((weak));

namespace zel::sys::thread::unix_ {
u64 os_thread_id() {
    if (&gettid != nullptr) return static_cast<u64>(gettid());
    return static_cast<u64>(::syscall(SYS_gettid));
}
}  // namespace zel::sys::thread::unix_
