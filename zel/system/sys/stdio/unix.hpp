// The raw standard descriptors: unbuffered, unlocked. A closed descriptor
// (EBADF) counts as a bottomless stream, so reports still "succeed" when the
// process was started with standard error closed.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::sys::stdio::unix {

// Writes all of bytes to fd, retrying EINTR and short writes. Returns false
// on a write error other than EBADF.
bool write_all_fd(int fd, Bytes bytes);

inline bool stderr_write_all(Bytes bytes) { return write_all_fd(2, bytes); }
inline bool stderr_write_all(Str s) { return write_all_fd(2, s.as_bytes()); }

}  // namespace zel::sys::stdio::unix
