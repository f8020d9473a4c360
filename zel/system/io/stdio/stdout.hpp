// Standard output: a line writer behind a reentrant lock, created on first
// use, and its last flush at shutdown.
#pragma once

#include "zel/alloc_layer/io/buffered/linewriter.hpp"
#include "zel/system/io/stdio/shared.hpp"

namespace zel::io::stdio {

// Standard output without buffer or lock (the closed-descriptor rule
// applied).
using StdoutRaw = RawWriter<sys::stdio::unix_::Stdout>;

// The line writer (1024 bytes until shutdown, then 0) in its cell.
using StdoutCell = StreamCell<buffered::LineWriter<StdoutRaw>>;
using StdoutShared = sync::ReentrantLock<StdoutCell>;

class StdoutLock;

// A handle on the one standard output; each operation locks for its
// duration.
struct Stdout {
    StdoutShared* inner;

    ZEL_API StdoutLock lock() const ZEL_LINK("_ZN3zel2io5stdio6Stdout4lockE");
    ZEL_API RawIoResult<usize> write(Bytes buf) const ZEL_LINK("_ZN3zel2io5stdio6Stdout5writeE");
    ZEL_API RawIoResult<usize> write_vectored(Slice<const IoSlice> bufs) const
        ZEL_LINK("_ZN3zel2io5stdio6Stdout14write_vectoredE");
    bool is_write_vectored() const { return true; }
    ZEL_API RawIoResult<Unit> flush() const ZEL_LINK("_ZN3zel2io5stdio6Stdout5flushE");
    ZEL_API RawIoResult<Unit> write_all(Bytes buf) const ZEL_LINK("_ZN3zel2io5stdio6Stdout9write_allE");
    ZEL_API RawIoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) const
        ZEL_LINK("_ZN3zel2io5stdio6Stdout18write_all_vectoredE");
    ZEL_API RawIoResult<Unit> write_fmt(fmt::Arguments args) const ZEL_LINK("_ZN3zel2io5stdio6Stdout9write_fmtE");
    // Flushes, puts "/dev/null" on descriptor 1 and returns what was there.
    ZEL_API RawIoResult<FileDesc> take_fd() const ZEL_LINK("_ZN3zel2io5stdio6Stdout7take_fdE");
};

class StdoutLock : public WriterLock<StdoutLock, buffered::LineWriter<StdoutRaw>> {
public:
    using WriterLock::WriterLock;

    // The line writer has no whole-vector write: the default loop runs over
    // this lock, borrowing the cell per write (standard error hands the
    // whole call to its raw writer).
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) {
        return write::default_write_all_vectored(dyn_write(*this), bufs);
    }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio10StdoutLock7take_fdE");
    // As a copy endpoint: descriptor 1 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const;
};

// Created with its 1024-byte buffer on first use.
ZEL_API Stdout stdout_() ZEL_LINK("_ZN3zel2io5stdio6stdoutE");

// Standard output's last step, run once by the runtime cleanup: flush and
// switch to unbuffered. Never blocks: a lock held by another thread makes it
// do nothing.
void cleanup() ZEL_LINK("_ZN3zel2io5stdio7cleanupE");

}  // namespace zel::io::stdio
