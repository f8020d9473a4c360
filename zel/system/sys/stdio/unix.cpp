/*
 * Sends whole buffers to a raw descriptor for StderrSink and other callers, and turns failures of
 * fcntl and dup2 into IoResult errors taken from errno.
 */
#include "zel/system/sys/stdio/unix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::stdio::unix_ {

bool write_all_fd(int fd, Bytes bytes) {
    const u8* p = bytes.ptr;
    usize left = bytes.len;
    while (left > 0) {
        // POSIX leaves larger counts implementation-defined, and the ssize_t result could not
        // report them.
        usize chunk = left > static_cast<usize>(SSIZE_MAX) ? static_cast<usize>(SSIZE_MAX) : left;
        ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF;
        }
        if (n == 0) return false;  // the descriptor takes no more bytes
        // After a short write of 3 out of 10 bytes, p moves on by 3 and the next round offers the
        // other 7.
        p += n;
        left -= static_cast<usize>(n);
    }
    return true;
}

zel::io::IoResult<Unit> clear_cloexec(i32 fd) {
    if (::fcntl(fd, F_SETFD, 0) < 0) return zel::io::err<Unit>(zel::io::Error::last_os_error());
    return zel::io::ok();
}

zel::io::IoResult<Unit> dup2_retrying(i32 source, i32 target) {
    while (::dup2(source, target) < 0)
        if (errno != EINTR) return zel::io::err<Unit>(zel::io::Error::last_os_error());
    return zel::io::ok();
}

fmt::Result StderrSink::write_str(Str s) { return write_all_fd(2, s.as_bytes()) ? fmt::OK : fmt::ERR; }

}  // namespace zel::sys::stdio::unix_
