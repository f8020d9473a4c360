// One owned file descriptor with the primitive reads and writes. The
// primitives make one system call each and hand interruptions back (the
// loops retry); every -1 becomes an OS error from errno.
#pragma once

#include <unistd.h>

#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/io/borrowed_buf.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/panicking.hpp"

namespace zel::sys::fd::unix_ {

using zel::io::BorrowedCursor;
using zel::io::IoResult;
using zel::io::IoSlice;
using zel::io::IoSliceMut;
using zel::io::RawIoResult;

// The most slices one readv/writev takes (the kernel's IOV_MAX).
inline constexpr usize MAX_IOV = 1024;

class FileDesc {
public:
    // Takes ownership of fd. -1 is the "no descriptor" of the optional
    // forms, so it can never be owned.
    static FileDesc from_raw_fd(i32 fd) {
        if (ZEL_UNLIKELY(fd == -1)) panicking::panic("fd != -1", ZEL_HERE());
        return FileDesc(fd);
    }
    // The raw form in exported signatures: the descriptor number (-1 only
    // for a value that was moved from).
    using Raw = i32;
    static FileDesc from_raw(i32 fd) { return FileDesc(fd); }
    i32 into_raw() { return into_raw_fd(); }
    FileDesc(const FileDesc&) = delete;
    FileDesc& operator=(const FileDesc&) = delete;
    FileDesc(FileDesc&& o) : fd_(o.fd_) { o.fd_ = -1; }
    FileDesc& operator=(FileDesc&& o) {
        if (this != &o) {
            close_now();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~FileDesc() { close_now(); }

    i32 as_raw_fd() const { return fd_; }
    // Gives the descriptor away without closing it.
    i32 into_raw_fd() {
        i32 fd = fd_;
        fd_ = -1;
        return fd;
    }

    ZEL_API RawIoResult<usize> read(BytesMut buf) const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc4readE");
    ZEL_API RawIoResult<Unit> read_buf(BorrowedCursor cursor) const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc8read_bufE");
    ZEL_API RawIoResult<usize> read_vectored(Slice<IoSliceMut> bufs) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc13read_vectoredE");
    bool is_read_vectored() const { return true; }
    // default_read_to_end without a size hint.
    ZEL_API RawIoResult<usize> read_to_end(vec::Vec<u8>* buf) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc11read_to_endE");
    IoResult<usize> read_to_string(string::String* buf) const {
        return zel::io::read::append_to_string(buf, [this](vec::Vec<u8>* v) { return read_to_end(v); });
    }

    ZEL_API RawIoResult<usize> read_at(BytesMut buf, u64 offset) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc7read_atE");
    ZEL_API RawIoResult<Unit> read_buf_at(BorrowedCursor cursor, u64 offset) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc11read_buf_atE");
    ZEL_API RawIoResult<usize> read_vectored_at(Slice<IoSliceMut> bufs, u64 offset) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc16read_vectored_atE");

    ZEL_API RawIoResult<usize> write(Bytes buf) const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc5writeE");
    ZEL_API RawIoResult<usize> write_vectored(Slice<const IoSlice> bufs) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc14write_vectoredE");
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() const { return zel::io::ok(); }
    ZEL_API RawIoResult<usize> write_at(Bytes buf, u64 offset) const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc8write_atE");
    ZEL_API RawIoResult<usize> write_vectored_at(Slice<const IoSlice> bufs, u64 offset) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc17write_vectored_atE");

    // Sets FD_CLOEXEC, writing the flags only when it is not set yet.
    ZEL_API RawIoResult<Unit> set_cloexec() const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc11set_cloexecE");
    ZEL_API RawIoResult<Unit> set_nonblocking(bool nonblocking) const
        ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc15set_nonblockingE");
    // A close-on-exec duplicate numbered 3 or above.
    // (The raw result spelt out: the class is not complete here.)
    ZEL_API zel::Result<Raw, zel::io::RawError> duplicate() const ZEL_LINK("_ZN3zel3sys2fd4unix8FileDesc9duplicateE");

private:
    explicit FileDesc(i32 fd) : fd_(fd) {}
    // Nothing useful can be done about a failed close: the descriptor is
    // gone either way.
    void close_now() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    i32 fd_;
};
static_assert(sizeof(FileDesc) == 4);

}  // namespace zel::sys::fd::unix_
