// "/dev/null" opened for reading and writing, close-on-exec, mode 0o666:
// what takes a standard descriptor's place when the descriptor is handed
// out. The smallest piece of opening files; the file type extends it.
#pragma once

#include <cerrno>
#include <fcntl.h>

#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::fs::unix_ {

inline zel::io::IoResult<fd::unix_::FileDesc> open_dev_null() {
    for (;;) {
        int fd = ::open64("/dev/null", O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return zel::io::IoResult<fd::unix_::FileDesc>::ok(fd::unix_::FileDesc::from_raw_fd(fd));
        if (errno != EINTR) return zel::io::err<fd::unix_::FileDesc>(zel::io::Error::last_os_error());
    }
}

}  // namespace zel::sys::fs::unix_
