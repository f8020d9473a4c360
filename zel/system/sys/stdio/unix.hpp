// The raw standard descriptors: unbuffered, unlocked. A closed descriptor
// (EBADF) counts as a bottomless stream, so reports still "succeed" when the
// process was started with standard error closed.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::sys::stdio::unix {

// Writes all of bytes to fd, retrying EINTR and short writes. Returns false
// on a write error other than EBADF.
bool write_all_fd(int fd, Bytes bytes);

inline bool stderr_write_all(Bytes bytes) { return write_all_fd(2, bytes); }
inline bool stderr_write_all(Str s) { return write_all_fd(2, s.as_bytes()); }

// Raw standard error as a text sink for the formatting engine: every text
// goes out at once through write_all_fd(2, ...); a write error is Err.
struct StderrRaw {
    fmt::Result write_str(Str s);
    fmt::DynWrite as_write() { return fmt::as_dyn_write(*this); }
};

}  // namespace zel::sys::stdio::unix
