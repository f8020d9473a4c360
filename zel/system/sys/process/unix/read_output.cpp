/*
 * Collects both output pipes of a child in one thread, switching between them on poll until either
 * reaches its end. From then on a single pipe is left, so a plain blocking read can finish the
 * job. Bytes go straight into the caller's two vectors, and the first error other than an
 * interrupted poll or a would-block read ends the call.
 */
#include "zel/system/sys/process/unix/read_output.hpp"

#include <errno.h>
#include <poll.h>

namespace zel::sys::process::unix_::common {

using fd::unix_::FileDesc;
using zel::io::ErrorKind;
using zel::io::IoResult;

zel::io::RawIoResult<Unit> read_output(i32 out_fd, vec::Vec<u8>* out_buf, i32 err_fd, vec::Vec<u8>* err_buf) {
    // Owned from here on: every return closes both.
    FileDesc out = FileDesc::from_raw(out_fd);
    FileDesc err = FileDesc::from_raw(err_fd);
    IoResult<Unit> r = out.set_nonblocking(true);
    if (r.is_err()) return r;
    r = err.set_nonblocking(true);
    if (r.is_err()) return r;

    struct pollfd fds[2] = {{out.as_raw_fd(), POLLIN, 0}, {err.as_raw_fd(), POLLIN, 0}};
    FileDesc* pipes[2] = {&out, &err};
    vec::Vec<u8>* bufs[2] = {out_buf, err_buf};
    for (;;) {
        if (::poll(fds, 2, -1) == -1) {
            if (errno == EINTR) continue;
            return IoResult<Unit>::err(zel::io::Error::last_os_error());
        }
        for (int i = 0; i < 2; ++i) {
            // Non-zero also covers POLLHUP and POLLERR, which poll reports unasked, so a pipe
            // closed without data is still read and its end seen.
            if (fds[i].revents == 0) continue;
            IoResult<usize> got = pipes[i]->read_to_end(bufs[i]);
            if (got.is_ok()) {
                // This one ended: the other is read to its end, blocking.
                int j = 1 - i;
                // Left non-blocking, this pipe could fail the read below with WouldBlock while
                // merely empty.
                r = pipes[j]->set_nonblocking(false);
                if (r.is_err()) return r;
                IoResult<usize> rest = pipes[j]->read_to_end(bufs[j]);
                if (rest.is_err()) return IoResult<Unit>::err(std::move(rest.error()));
                return zel::io::ok();
            }
            if (got.error().kind() != ErrorKind::WouldBlock) return IoResult<Unit>::err(std::move(got.error()));
        }
    }
}

}  // namespace zel::sys::process::unix_::common
