// The raw standard descriptors: unbuffered, unlocked. A closed descriptor
// (EBADF) counts as a bottomless stream, so reports still "succeed" when the
// process was started with standard error closed.
#pragma once

#include <cerrno>

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sys/fd/unix.hpp"

namespace zel::sys::stdio::unix_ {

inline constexpr i32 STDIN_FD = 0;
inline constexpr i32 STDOUT_FD = 1;
inline constexpr i32 STDERR_FD = 2;

// Clears FD_CLOEXEC on fd (all other descriptor flags with it: there are
// none besides).
zel::io::IoResult<Unit> clear_cloexec(i32 fd);
// dup2(source, target), retried while a signal interrupts it.
zel::io::IoResult<Unit> dup2_retrying(i32 source, i32 target);

// Writes all of bytes to fd, retrying EINTR and short writes. Returns false
// on a write error other than EBADF.
bool write_all_fd(int fd, Bytes bytes);

inline bool stderr_write_all(Bytes bytes) { return write_all_fd(2, bytes); }
inline bool stderr_write_all(Str s) { return write_all_fd(2, s.as_bytes()); }

// Raw standard error as a text sink for the formatting engine: every text
// goes out at once through write_all_fd(2, ...); a write error is Err.
struct StderrSink {
    fmt::Result write_str(Str s);
    fmt::DynWrite as_write() { return fmt::as_dyn_write(*this); }
};

// Whether an error is the closed-descriptor error that the standard streams
// turn into an empty or bottomless stream.
inline bool is_ebadf(const zel::io::Error& e) {
    Option<i32> code = e.raw_os_error();
    return code.is_some() && code.value() == EBADF;
}

// The descriptor primitives on a standard descriptor the process does not
// own: the FileDesc is given back before it could close anything.
template <i32 FD, typename F> inline auto with_fd(F&& f) {
    fd::unix_::FileDesc d = fd::unix_::FileDesc::from_raw_fd(FD);
    auto r = f(static_cast<const fd::unix_::FileDesc&>(d));
    (void)d.into_raw_fd();
    return r;
}

// Descriptors 0, 1, 2 as empty values, with the primitives' results as they
// are (errors included); io::stdio applies the closed-descriptor rule.
struct Stdin {
    zel::io::IoResult<usize> read(BytesMut buf) {
        return with_fd<STDIN_FD>([&](const fd::unix_::FileDesc& d) { return d.read(buf); });
    }
    zel::io::IoResult<Unit> read_buf(zel::io::BorrowedCursor c) {
        return with_fd<STDIN_FD>([&](const fd::unix_::FileDesc& d) { return d.read_buf(c); });
    }
    zel::io::IoResult<usize> read_vectored(Slice<zel::io::IoSliceMut> bufs) {
        return with_fd<STDIN_FD>([&](const fd::unix_::FileDesc& d) { return d.read_vectored(bufs); });
    }
    bool is_read_vectored() const { return true; }
};

template <i32 FD> struct RawOut {
    zel::io::IoResult<usize> write(Bytes buf) {
        return with_fd<FD>([&](const fd::unix_::FileDesc& d) { return d.write(buf); });
    }
    zel::io::IoResult<usize> write_vectored(Slice<const zel::io::IoSlice> bufs) {
        return with_fd<FD>([&](const fd::unix_::FileDesc& d) { return d.write_vectored(bufs); });
    }
    bool is_write_vectored() const { return true; }
    zel::io::IoResult<Unit> flush() { return zel::io::ok(); }
};
using Stdout = RawOut<STDOUT_FD>;
using Stderr = RawOut<STDERR_FD>;

}  // namespace zel::sys::stdio::unix_
