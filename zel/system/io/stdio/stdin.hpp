// Standard input: the raw stream with the closed-descriptor rule and a
// buffered reader behind a mutex, created on first use.
#pragma once

#include "zel/alloc_layer/io/buffered/bufreader.hpp"
#include "zel/alloc_layer/io/read.hpp"
#include "zel/system/io/stdio/shared.hpp"
#include "zel/system/sync/poison/mutex.hpp"

namespace zel::io::stdio {

// A closed standard descriptor (EBADF) is an empty input: reads give 0
// bytes.
struct StdinRaw {
    sys::stdio::unix_::Stdin inner{};

    ZEL_API RawIoResult<usize> read(BytesMut buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw4readE");
    ZEL_API RawIoResult<usize> read_vectored(Slice<IoSliceMut> bufs)
        ZEL_LINK("_ZN3zel2io5stdio8StdinRaw13read_vectoredE");
    bool is_read_vectored() const { return true; }
    ZEL_API RawIoResult<Unit> read_buf(BorrowedCursor cursor) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw8read_bufE");
    ZEL_API RawIoResult<usize> read_to_end(vec::Vec<u8>* buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw11read_to_endE");
    ZEL_API RawIoResult<usize> read_to_string(string::String* buf)
        ZEL_LINK("_ZN3zel2io5stdio8StdinRaw14read_to_stringE");
    // A closed descriptor cannot fill anything: "failed to fill whole buffer".
    ZEL_API RawIoResult<Unit> read_exact(BytesMut buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw10read_exactE");
    ZEL_API RawIoResult<Unit> read_buf_exact(BorrowedCursor cursor)
        ZEL_LINK("_ZN3zel2io5stdio8StdinRaw14read_buf_exactE");
};

// The 8192-byte buffered reader behind a plain mutex (poisoning is ignored).
using StdinShared = sync::poison::Mutex<buffered::BufReader<StdinRaw>>;

class StdinLock;

struct Stdin {
    StdinShared* inner;

    ZEL_API StdinLock lock() const ZEL_LINK("_ZN3zel2io5stdio5Stdin4lockE");
    ZEL_API RawIoResult<usize> read(BytesMut buf) const ZEL_LINK("_ZN3zel2io5stdio5Stdin4readE");
    ZEL_API RawIoResult<usize> read_line(string::String* buf) const ZEL_LINK("_ZN3zel2io5stdio5Stdin9read_lineE");
    ZEL_API RawIoResult<usize> read_to_end(vec::Vec<u8>* buf) const ZEL_LINK("_ZN3zel2io5stdio5Stdin11read_to_endE");
    ZEL_API RawIoResult<usize> read_to_string(string::String* buf) const
        ZEL_LINK("_ZN3zel2io5stdio5Stdin14read_to_stringE");
    ZEL_API RawIoResult<Unit> read_exact(BytesMut buf) const ZEL_LINK("_ZN3zel2io5stdio5Stdin10read_exactE");
    ZEL_API RawIoResult<FileDesc> take_fd() const ZEL_LINK("_ZN3zel2io5stdio5Stdin7take_fdE");
    // The lines of input, holding the lock while the iterator lives.
    inline buf_read::Lines<StdinLock> lines() const;
};

class StdinLock {
public:
    explicit StdinLock(sync::poison::MutexGuard<buffered::BufReader<StdinRaw>> g) : g_(std::move(g)) {}

    IoResult<usize> read(BytesMut buf) { return g_->read(buf); }
    IoResult<Bytes> fill_buf() { return g_->fill_buf(); }
    void consume(usize n) { g_->consume(n); }
    IoResult<usize> read_until(u8 delim, vec::Vec<u8>* out) { return g_->read_until(delim, out); }
    IoResult<usize> read_line(string::String* out) { return g_->read_line(out); }
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) { return g_->read_to_end(buf); }
    IoResult<usize> read_to_string(string::String* buf) { return g_->read_to_string(buf); }
    IoResult<Unit> read_exact(BytesMut buf) { return g_->read_exact(buf); }
    IoResult<usize> read_vectored(Slice<IoSliceMut> bufs) { return g_->read_vectored(bufs); }
    // The remaining lines, each without its "\n" or "\r\n"; the lock goes
    // with the iterator.
    buf_read::Lines<StdinLock> lines() && { return buf_read::lines(std::move(*this)); }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio9StdinLock7take_fdE");
    // As a copy endpoint: descriptor 0 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const;

private:
    sync::poison::MutexGuard<buffered::BufReader<StdinRaw>> g_;
};

inline buf_read::Lines<StdinLock> Stdin::lines() const { return lock().lines(); }

// Created with its 8192-byte buffer on first use.
ZEL_API Stdin stdin_() ZEL_LINK("_ZN3zel2io5stdio5stdinE");

}  // namespace zel::io::stdio
