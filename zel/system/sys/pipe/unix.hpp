// Anonymous pipes: sys::pipe::unix::pipe makes the two ends close-on-exec,
// io::pipe::PipeReader and PipeWriter read and write them with the
// descriptor primitives.
#pragma once

#include "zel/system/sys/fd/unix.hpp"

namespace zel::sys::pipe::unix_ {

// The two ends of one pipe, each owning its descriptor. A holder that waits for end of file on the
// read end has to let go of the write end first, or the wait never finishes.
struct Pipes {
    fd::unix_::FileDesc read;
    fd::unix_::FileDesc write;

    // The raw form in exported signatures: the two descriptor numbers.
    struct Raw {
        i32 read;
        i32 write;
    };
    // Takes ownership of both numbers, so a Raw may be turned back once; doing it twice would give
    // each descriptor two owners.
    static Pipes from_raw(Raw r) {
        return Pipes{fd::unix_::FileDesc::from_raw(r.read), fd::unix_::FileDesc::from_raw(r.write)};
    }
    // Both ends give up ownership here, so whoever gets the numbers must close them or pass them
    // to from_raw.
    Raw into_raw() { return Raw{read.into_raw_fd(), write.into_raw_fd()}; }
};

// pipe2 with O_CLOEXEC: (read end, write end).
ZEL_API zel::io::RawIoResult<Pipes> pipe() ZEL_LINK("_ZN3zel3sys4pipe4unix4pipeE");

}  // namespace zel::sys::pipe::unix_

namespace zel::io::pipe {

using sys::fd::unix_::FileDesc;

// The reading end. The into_ methods take the descriptor out, after which the reader must not be
// used for I/O. A read returns 0 once the pipe is drained and the last write end, duplicates
// included, is closed.
class PipeReader {
public:
    explicit PipeReader(FileDesc fd) : fd_(std::move(fd)) {}
    static PipeReader from_raw_fd(i32 fd) { return PipeReader(FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    static PipeReader from_inner(FileDesc fd) { return PipeReader(std::move(fd)); }
    FileDesc into_inner() { return std::move(fd_); }
    IoResult<usize> read(BytesMut b) { return fd_.read(b); }
    IoResult<usize> read_vectored(Slice<IoSliceMut> bufs) { return fd_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    IoResult<Unit> read_buf(BorrowedCursor c) { return fd_.read_buf(c); }
    // The descriptor form: no size hint.
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) { return fd_.read_to_end(buf); }
    IoResult<usize> read_to_string(string::String* buf) { return fd_.read_to_string(buf); }
    // A close-on-exec duplicate at 3 or above.
    IoResult<PipeReader> try_clone() const {
        IoResult<FileDesc> d = fd_.duplicate();
        if (d.is_err()) return IoResult<PipeReader>::err(std::move(d.error()));
        return IoResult<PipeReader>::ok(PipeReader(std::move(d.value())));
    }
    const FileDesc& fd() const { return fd_; }
    FileDesc into_fd() { return std::move(fd_); }

private:
    FileDesc fd_;
};

// The writing end. A write with no read end left raises SIGPIPE, or fails with EPIPE when that
// signal is ignored.
class PipeWriter {
public:
    explicit PipeWriter(FileDesc fd) : fd_(std::move(fd)) {}
    static PipeWriter from_raw_fd(i32 fd) { return PipeWriter(FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    static PipeWriter from_inner(FileDesc fd) { return PipeWriter(std::move(fd)); }
    FileDesc into_inner() { return std::move(fd_); }
    IoResult<usize> write(Bytes b) { return fd_.write(b); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) { return fd_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    // Writes go straight to the descriptor and nothing is held back here, so there is nothing to
    // push out.
    IoResult<Unit> flush() { return ok(); }
    IoResult<PipeWriter> try_clone() const {
        // The duplicate is a further write end with its own lifetime: the reader sees end of file
        // after the last of them closes.
        IoResult<FileDesc> d = fd_.duplicate();
        if (d.is_err()) return IoResult<PipeWriter>::err(std::move(d.error()));
        return IoResult<PipeWriter>::ok(PipeWriter(std::move(d.value())));
    }
    const FileDesc& fd() const { return fd_; }
    FileDesc into_fd() { return std::move(fd_); }

private:
    FileDesc fd_;
};

struct PipePair {
    PipeReader reader;
    PipeWriter writer;
};

// Moves each descriptor once from the raw pair into its typed end; on failure the error is passed
// on and there is nothing to close.
inline IoResult<PipePair> pipe() {
    IoResult<sys::pipe::unix_::Pipes> p = sys::pipe::unix_::pipe();
    if (p.is_err()) return IoResult<PipePair>::err(std::move(p.error()));
    return IoResult<PipePair>::ok(
        PipePair{PipeReader(std::move(p.value().read)), PipeWriter(std::move(p.value().write))});
}

}  // namespace zel::io::pipe
