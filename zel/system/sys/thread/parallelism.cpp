#include "zel/system/sys/thread/parallelism.hpp"

#include <sched.h>
#include <unistd.h>

#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/thread/cgroups.hpp"

namespace zel::sys::thread::unix_ {

using zel::io::IoResult;

// The C library's set: 1024 CPUs, the mask size the kernel is asked with.
static_assert(sizeof(cpu_set_t) == 128);

IoResult<usize> available_parallelism_with_root(path::Path root) {
    usize quota = cgroups::quota_with_root(root);
    // A quota below one CPU still lets one thread run.
    if (quota < 1) quota = 1;

    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        usize count = static_cast<usize>(CPU_COUNT(&set));
        if (count != 0) return IoResult<usize>::ok(count < quota ? count : quota);
    }

    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online == -1) return IoResult<usize>::err(zel::io::Error::last_os_error());
    if (online == 0)
        return IoResult<usize>::err(zel::io::Error::from_simple_message(&zel::io::error::consts::UNKNOWN_PARALLELISM));
    usize n = static_cast<usize>(online);
    return IoResult<usize>::ok(n < quota ? n : quota);
}

IoResult<usize> available_parallelism() { return available_parallelism_with_root(path::Path(Str(""))); }

}  // namespace zel::sys::thread::unix_
