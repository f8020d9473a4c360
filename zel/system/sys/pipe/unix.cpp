#include "zel/system/sys/pipe/unix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "zel/base/panicking.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::pipe::unix_ {

zel::io::RawIoResult<Pipes> pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == -1) return zel::io::IoResult<Pipes>::err(zel::io::Error::last_os_error());
    // The kernel never hands out -1 on success; an owned descriptor must
    // not hold it.
    if (ZEL_UNLIKELY(fds[0] == -1 || fds[1] == -1))
        panicking::panic("pipe2 returned an invalid descriptor", ZEL_HERE());
    return zel::io::IoResult<Pipes>::ok(
        Pipes{fd::unix_::FileDesc::from_raw_fd(fds[0]), fd::unix_::FileDesc::from_raw_fd(fds[1])});
}

}  // namespace zel::sys::pipe::unix_
