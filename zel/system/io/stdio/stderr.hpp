// Standard error: unbuffered, behind a reentrant lock, ready before
// anything runs.
#pragma once

#include "zel/system/io/stdio/shared.hpp"

namespace zel::io::stdio {

// Standard error without lock (the closed-descriptor rule applied).
using StderrRaw = RawWriter<sys::stdio::unix_::Stderr>;

namespace stderr {
// No buffer and no lazy creation: ready before anything runs.
ZEL_API extern constinit sync::ReentrantLock<StreamCell<StderrRaw>> INSTANCE;
}  // namespace stderr

class StderrLock;

// A handle on the one standard error; each operation locks for its duration.
struct Stderr {
    sync::ReentrantLock<StreamCell<StderrRaw>>* inner;

    ZEL_API StderrLock lock() const ZEL_LINK("_ZN3zel2io5stdio6Stderr4lockE");
    ZEL_API RawIoResult<usize> write(Bytes buf) const ZEL_LINK("_ZN3zel2io5stdio6Stderr5writeE");
    ZEL_API RawIoResult<usize> write_vectored(Slice<const IoSlice> bufs) const
        ZEL_LINK("_ZN3zel2io5stdio6Stderr14write_vectoredE");
    bool is_write_vectored() const { return true; }
    ZEL_API RawIoResult<Unit> flush() const ZEL_LINK("_ZN3zel2io5stdio6Stderr5flushE");
    ZEL_API RawIoResult<Unit> write_all(Bytes buf) const ZEL_LINK("_ZN3zel2io5stdio6Stderr9write_allE");
    ZEL_API RawIoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) const
        ZEL_LINK("_ZN3zel2io5stdio6Stderr18write_all_vectoredE");
    // One locked operation: a print is not interleaved with other threads'.
    ZEL_API RawIoResult<Unit> write_fmt(fmt::Arguments args) const ZEL_LINK("_ZN3zel2io5stdio6Stderr9write_fmtE");
    // Puts "/dev/null" on descriptor 2 and returns what was there.
    ZEL_API RawIoResult<FileDesc> take_fd() const ZEL_LINK("_ZN3zel2io5stdio6Stderr7take_fdE");
};

class StderrLock : public WriterLock<StderrLock, StderrRaw> {
public:
    using WriterLock::WriterLock;

    // The whole call goes to the raw writer, whose closed-descriptor rule
    // then covers all of it (standard output's line writer has no such
    // call, so its lock loops over its own writes).
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) { return g_->borrow_mut()->write_all_vectored(bufs); }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio10StderrLock7take_fdE");
    // As a copy endpoint: descriptor 2 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const;
};

ZEL_API Stderr stderr_() ZEL_LINK("_ZN3zel2io5stdio6stderrE");

}  // namespace zel::io::stdio
