/*
 * Wraps the system calls that read, write, flag and duplicate a file descriptor, turning a return
 * of -1 into the current OS error. Each transfer is a single call that may move fewer bytes than
 * asked, which the count or the cursor shows; only read_to_end hands over to the shared reading
 * routine. An interrupted call is reported like other errors, not retried here. The _at forms pass
 * their own offset and leave the file position alone.
 */
#include "zel/system/sys/fd/unix.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::fd::unix_ {

// IoSlice arrays go to the kernel as they are.
static_assert(sizeof(IoSlice) == sizeof(struct iovec) && alignof(IoSlice) == alignof(struct iovec));
static_assert(__builtin_offsetof(IoSlice, base) == __builtin_offsetof(struct iovec, iov_base));
static_assert(__builtin_offsetof(IoSlice, len) == __builtin_offsetof(struct iovec, iov_len));
static_assert(sizeof(IoSliceMut) == sizeof(struct iovec));
static_assert(MAX_IOV == IOV_MAX);

namespace {

// A slice never exceeds the largest signed size; clamp anyway.
constexpr usize READ_LIMIT = static_cast<usize>(SSIZE_MAX);
usize cap(usize n) { return n < READ_LIMIT ? n : READ_LIMIT; }
// The kernel refuses a longer array with EINVAL, so extra buffers are left out and the caller sees
// a short transfer. With a limit of 1024, 1500 buffers send the first 1024.
int iov_count(usize n) { return static_cast<int>(n < MAX_IOV ? n : MAX_IOV); }

IoResult<usize> count_or_error(ssize_t r) {
    // Errno must be read before another call can change it. A result of 0 is a success; for a read
    // into a non-empty buffer it means end of file.
    if (r == -1) return IoResult<usize>::err(zel::io::Error::last_os_error());
    return IoResult<usize>::ok(static_cast<usize>(r));
}
IoResult<Unit> unit_or_error(int r) {
    if (r == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    return zel::io::ok();
}

}  // namespace

RawIoResult<usize> FileDesc::read(BytesMut buf) const { return count_or_error(::read(fd_, buf.ptr, cap(buf.len))); }

RawIoResult<Unit> FileDesc::read_buf(BorrowedCursor cursor) const {
    // Straight into the unfilled part, initialised or not.
    ssize_t r = ::read(fd_, cursor.as_mut_ptr(), cap(cursor.capacity()));
    if (r == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    // Only the bytes the kernel wrote count as filled; after an error the cursor has not moved.
    cursor.advance(static_cast<usize>(r));
    return zel::io::ok();
}

RawIoResult<usize> FileDesc::read_vectored(Slice<IoSliceMut> bufs) const {
    return count_or_error(::readv(fd_, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}

RawIoResult<usize> FileDesc::read_to_end(vec::Vec<u8>* buf) const {
    FileDesc* self = const_cast<FileDesc*>(this);
    return zel::io::read::default_read_to_end(zel::io::dyn_read(*self), buf, None);
}

RawIoResult<usize> FileDesc::read_at(BytesMut buf, u64 offset) const {
    // An offset above the largest signed 64-bit value turns negative in the cast, and the kernel
    // answers EINVAL.
    return count_or_error(::pread64(fd_, buf.ptr, cap(buf.len), static_cast<off64_t>(offset)));
}

RawIoResult<Unit> FileDesc::read_buf_at(BorrowedCursor cursor, u64 offset) const {
    ssize_t r = ::pread64(fd_, cursor.as_mut_ptr(), cap(cursor.capacity()), static_cast<off64_t>(offset));
    if (r == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    cursor.advance(static_cast<usize>(r));
    return zel::io::ok();
}

RawIoResult<usize> FileDesc::read_vectored_at(Slice<IoSliceMut> bufs, u64 offset) const {
    return count_or_error(::preadv64(fd_, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len),
                                     static_cast<off64_t>(offset)));
}

RawIoResult<usize> FileDesc::write(Bytes buf) const { return count_or_error(::write(fd_, buf.ptr, cap(buf.len))); }

RawIoResult<usize> FileDesc::write_vectored(Slice<const IoSlice> bufs) const {
    return count_or_error(::writev(fd_, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}

RawIoResult<usize> FileDesc::write_at(Bytes buf, u64 offset) const {
    return count_or_error(::pwrite64(fd_, buf.ptr, cap(buf.len), static_cast<off64_t>(offset)));
}

RawIoResult<usize> FileDesc::write_vectored_at(Slice<const IoSlice> bufs, u64 offset) const {
    return count_or_error(::pwritev64(fd_, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len),
                                      static_cast<off64_t>(offset)));
}

RawIoResult<Unit> FileDesc::set_cloexec() const {
    int flags = ::fcntl(fd_, F_GETFD);
    if (flags == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    if (flags & FD_CLOEXEC) return zel::io::ok();
    // F_SETFD replaces the whole flag set, so the flags just read are passed back with the new
    // one.
    return unit_or_error(::fcntl(fd_, F_SETFD, flags | FD_CLOEXEC));
}

RawIoResult<Unit> FileDesc::set_nonblocking(bool nonblocking) const {
    int v = nonblocking ? 1 : 0;
    // One call sets or clears the mode without reading the flags first. The mode belongs to the
    // open file, so duplicates of the descriptor share it.
    return unit_or_error(::ioctl(fd_, FIONBIO, &v));
}

RawIoResult<FileDesc> FileDesc::duplicate() const {
    // The new number is the lowest free one from 3 up, which keeps it off standard input, output
    // and error even when one is closed. Setting close-on-exec in the same call leaves no moment
    // when another thread's child could inherit it.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (fd == -1) return IoResult<FileDesc>::err(zel::io::Error::last_os_error());
    return IoResult<FileDesc>::ok(FileDesc(fd));
}

}  // namespace zel::sys::fd::unix_
