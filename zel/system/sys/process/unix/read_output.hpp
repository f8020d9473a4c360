// Draining a child's standard output and error together: reading one to
// the end first could block on it while the child blocks writing the
// other, full pipe.
#pragma once

#include <utility>

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/system/sys/fd/unix.hpp"

namespace zel::sys::process::unix_::common {

// Both descriptors (taken over as numbers) are made non-blocking, polled,
// and read as data arrives until one ends; the other is then read to its
// end blocking. Both are closed on every exit, error or not.
ZEL_API zel::io::RawIoResult<Unit> read_output(i32 out, vec::Vec<u8>* out_buf, i32 err, vec::Vec<u8>* err_buf)
    ZEL_LINK("_ZN3zel3sys7process4unix6common11read_outputE");

inline zel::io::IoResult<Unit> read_output(fd::unix_::FileDesc out, vec::Vec<u8>* out_buf, fd::unix_::FileDesc err,
                                           vec::Vec<u8>* err_buf) {
    return read_output(out.into_raw_fd(), out_buf, err.into_raw_fd(), err_buf);
}

}  // namespace zel::sys::process::unix_::common
