#include "zel/system/sys/stdio/unix.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace zel::sys::stdio::unix_ {

bool write_all_fd(int fd, Bytes bytes) {
    const u8* p = bytes.ptr;
    usize left = bytes.len;
    while (left > 0) {
        usize chunk = left > static_cast<usize>(SSIZE_MAX) ? static_cast<usize>(SSIZE_MAX) : left;
        ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF;
        }
        if (n == 0) return false;  // the descriptor takes no more bytes
        p += n;
        left -= static_cast<usize>(n);
    }
    return true;
}

fmt::Result StderrRaw::write_str(Str s) { return write_all_fd(2, s.as_bytes()) ? fmt::OK : fmt::ERR; }

}  // namespace zel::sys::stdio::unix
