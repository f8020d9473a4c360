// The standard streams: the raw streams with the closed-descriptor rule,
// standard error (unbuffered, behind a reentrant lock), standard output (a
// line writer behind a reentrant lock, created on first use), standard input
// (a buffered reader behind a mutex, created on first use), the targets of
// the printing functions, the per-thread output capture, the last flush of
// standard output, and handing a standard descriptor over to the caller.
#pragma once

#include <atomic>
#include <utility>

#include "zel/alloc_layer/io/buffered/bufreader.hpp"
#include "zel/alloc_layer/io/buffered/linewriter.hpp"
#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/system/sync/poison/mutex.hpp"
#include "zel/system/sync/reentrant_lock.hpp"
#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace zel::io::stdio {

using sys::fd::unix_::FileDesc;

// ------------------------------------------------------------ raw streams
// A closed standard descriptor (EBADF) is an empty input and a bottomless
// output: reads give 0 bytes, writes report everything written.
struct StdinRaw {
    sys::stdio::unix_::Stdin inner{};

    ZEL_API RawIoResult<usize> read(BytesMut buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw4readE");
    ZEL_API RawIoResult<usize> read_vectored(Slice<IoSliceMut> bufs) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw13read_vectoredE");
    bool is_read_vectored() const { return true; }
    ZEL_API RawIoResult<Unit> read_buf(BorrowedCursor cursor) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw8read_bufE");
    ZEL_API RawIoResult<usize> read_to_end(vec::Vec<u8>* buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw11read_to_endE");
    ZEL_API RawIoResult<usize> read_to_string(string::String* buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw14read_to_stringE");
    // A closed descriptor cannot fill anything: "failed to fill whole buffer".
    ZEL_API RawIoResult<Unit> read_exact(BytesMut buf) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw10read_exactE");
    ZEL_API RawIoResult<Unit> read_buf_exact(BorrowedCursor cursor) ZEL_LINK("_ZN3zel2io5stdio8StdinRaw14read_buf_exactE");
};

// Standard output and error without buffer or lock.
template <typename Sys>
struct RawWriter {
    Sys inner{};

    IoResult<usize> write(Bytes buf) {
        IoResult<usize> r = inner.write(buf);
        if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error())) return IoResult<usize>::ok(buf.len);
        return r;
    }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        IoResult<usize> r = inner.write_vectored(bufs);
        if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error())) {
            usize total = 0;
            for (const IoSlice& b : bufs) total += b.len;
            return IoResult<usize>::ok(total);
        }
        return r;
    }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return ok(); }
    IoResult<Unit> write_all(Bytes buf) {
        return handle_ebadf(write::default_write_all(WriteTableOf<Sys>::self_dyn(&inner), buf));
    }
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) {
        return handle_ebadf(write::default_write_all_vectored(WriteTableOf<Sys>::self_dyn(&inner), bufs));
    }
    IoResult<Unit> write_fmt(fmt::Arguments args) {
        return handle_ebadf(write::default_write_fmt(WriteTableOf<Sys>::self_dyn(&inner), args));
    }

private:
    static IoResult<Unit> handle_ebadf(IoResult<Unit> r) {
        if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error())) return ok();
        return r;
    }
};
using StdoutRaw = RawWriter<sys::stdio::unix_::Stdout>;
using StderrRaw = RawWriter<sys::stdio::unix_::Stderr>;

// -------------------------------------------------------- the cell inside
// A value with a borrow counter (0 free, -1 borrowed for writing): a write
// that re-enters the stream on the same thread while the value is being
// changed is caught instead of corrupting it.
template <typename T>
struct StreamCell {
    isize borrow = 0;
    T value{};

    constexpr StreamCell() = default;
    explicit StreamCell(T v) : value(std::move(v)) {}

    struct Mut {
        StreamCell* cell;
        explicit Mut(StreamCell* c) : cell(c) {}
        Mut(const Mut&) = delete;
        ~Mut() { cell->borrow = 0; }
        T* operator->() const { return &cell->value; }
        T& operator*() const { return cell->value; }
    };
    Mut borrow_mut() {
        if (ZEL_UNLIKELY(borrow != 0)) panicking::panic("already borrowed", ZEL_HERE());
        borrow = -1;
        return Mut(this);
    }
};

// ---------------------------------------------------------- standard error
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

class StderrLock {
public:
    explicit StderrLock(sync::ReentrantLockGuard<StreamCell<StderrRaw>> g) : g_(static_cast<decltype(g)&&>(g)) {}

    IoResult<usize> write(Bytes buf) { return g_->borrow_mut()->write(buf); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) { return g_->borrow_mut()->write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return g_->borrow_mut()->flush(); }
    IoResult<Unit> write_all(Bytes buf) { return g_->borrow_mut()->write_all(buf); }
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) { return g_->borrow_mut()->write_all_vectored(bufs); }
    // Through the adapter, so the cell is borrowed per write and never across
    // the formatting code (which may print to the same stream).
    IoResult<Unit> write_fmt(fmt::Arguments args) { return write::default_write_fmt(dyn_write(*this), args); }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio10StderrLock7take_fdE");
    // As a copy endpoint: descriptor 2 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const {
        return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(2), 2};
    }

private:
    sync::ReentrantLockGuard<StreamCell<StderrRaw>> g_;
};

ZEL_API Stderr stderr_() ZEL_LINK("_ZN3zel2io5stdio6stderrE");

// --------------------------------------------------------- standard output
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

class StdoutLock {
public:
    explicit StdoutLock(sync::ReentrantLockGuard<StdoutCell> g) : g_(static_cast<decltype(g)&&>(g)) {}

    IoResult<usize> write(Bytes buf) { return g_->borrow_mut()->write(buf); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) { return g_->borrow_mut()->write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return g_->borrow_mut()->flush(); }
    IoResult<Unit> write_all(Bytes buf) { return g_->borrow_mut()->write_all(buf); }
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) {
        return write::default_write_all_vectored(dyn_write(*this), bufs);
    }
    IoResult<Unit> write_fmt(fmt::Arguments args) { return write::default_write_fmt(dyn_write(*this), args); }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio10StdoutLock7take_fdE");
    // As a copy endpoint: descriptor 1 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const {
        return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(1), 1};
    }

private:
    sync::ReentrantLockGuard<StdoutCell> g_;
};

// Created with its 1024-byte buffer on first use.
ZEL_API Stdout stdout_() ZEL_LINK("_ZN3zel2io5stdio6stdoutE");

// ---------------------------------------------------------- standard input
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
    explicit StdinLock(sync::poison::MutexGuard<buffered::BufReader<StdinRaw>> g)
        : g_(static_cast<decltype(g)&&>(g)) {}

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
    buf_read::Lines<StdinLock> lines() && { return buf_read::lines(static_cast<StdinLock&&>(*this)); }
    ZEL_API RawIoResult<FileDesc> take_fd() ZEL_LINK("_ZN3zel2io5stdio9StdinLock7take_fdE");
    // As a copy endpoint: descriptor 0 and what is known of it.
    sys::io::kernel_copy::linux_::CopyParams properties() const {
        return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(0), 0};
    }

private:
    sync::poison::MutexGuard<buffered::BufReader<StdinRaw>> g_;
};

inline buf_read::Lines<StdinLock> Stdin::lines() const { return lock().lines(); }

// Created with its 8192-byte buffer on first use.
ZEL_API Stdin stdin_() ZEL_LINK("_ZN3zel2io5stdio5stdinE");

// ------------------------------------------------------------- printing
// The targets of the printing functions: the thread's capture sink when one
// is installed, else the stream. A failure panics with
// "failed printing to stdout: <error>" (or stderr).
ZEL_API void _print(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio6_printE");
ZEL_API void _eprint(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio7_eprintE");

// ------------------------------------------------------- output capture
// The capture sink: a shared, reference-counted byte vector behind a mutex.
struct CaptureSink {
    std::atomic<usize> strong;
    sync::poison::mutex::Mutex<vec::Vec<u8>> data;
};

// A reference as exported signatures carry it (trivially copyable, one
// register): the sink's address, owning one count; null for nothing.
// OutputCapture converts from and into it.
struct [[nodiscard]] RawOutputCapture {
    CaptureSink* sink;
};

// One counted reference to a sink (or nothing).
class OutputCapture {
public:
    OutputCapture() = default;
    ZEL_API static RawOutputCapture new_() ZEL_LINK("_ZN3zel2io5stdio13OutputCapture3newE");
    OutputCapture(RawOutputCapture r) : p_(r.sink) {}
    operator RawOutputCapture() && { return RawOutputCapture{into_raw()}; }
    OutputCapture(const OutputCapture& o) : p_(o.p_) {
        if (p_ != nullptr) p_->strong.fetch_add(1, std::memory_order_relaxed);
    }
    OutputCapture(OutputCapture&& o) : p_(o.p_) { o.p_ = nullptr; }
    OutputCapture& operator=(OutputCapture&& o) {
        if (this != &o) {
            release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    OutputCapture& operator=(const OutputCapture&) = delete;
    ~OutputCapture() { release(); }

    bool is_some() const { return p_ != nullptr; }
    CaptureSink* get() const { return p_; }
    CaptureSink* into_raw() {
        CaptureSink* p = p_;
        p_ = nullptr;
        return p;
    }
    static OutputCapture from_raw(CaptureSink* p) {
        OutputCapture c;
        c.p_ = p;
        return c;
    }

private:
    void release() {
        if (p_ != nullptr && p_->strong.fetch_sub(1, std::memory_order_release) == 1) free_sink(p_);
        p_ = nullptr;
    }
    ZEL_API static void free_sink(CaptureSink* p) ZEL_LINK("_ZN3zel2io5stdio13OutputCapture9free_sinkE");
    CaptureSink* p_ = nullptr;
};

// Installs sink (or nothing) as this thread's capture and returns the one
// before. Panics with "cannot access a Thread Local Storage value during or
// after destruction" once the thread's slot is gone.
ZEL_API RawOutputCapture set_output_capture(RawOutputCapture sink) ZEL_LINK("_ZN3zel2io5stdio18set_output_captureE");
// The same, but false (and the sink dropped) instead of the panic.
ZEL_API bool try_set_output_capture(RawOutputCapture sink, OutputCapture* previous)
    ZEL_LINK("_ZN3zel2io5stdio22try_set_output_captureE");
// Whether the output went to this thread's capture sink.
ZEL_API bool print_to_buffer_if_capture_used(fmt::Arguments args)
    ZEL_LINK("_ZN3zel2io5stdio31print_to_buffer_if_capture_usedE");
// Capture sink, else standard error; errors are dropped.
ZEL_API void attempt_print_to_stderr(fmt::Arguments args) ZEL_LINK("_ZN3zel2io5stdio23attempt_print_to_stderrE");

// Set the first time a capture is installed; until then printing does not
// touch the thread-local slot.
ZEL_API extern constinit std::atomic<bool> OUTPUT_CAPTURE_USED;

// ------------------------------------------------------------- shutdown
// Standard output's last step, run once by the runtime cleanup: flush and
// switch to unbuffered. Never blocks: a lock held by another thread makes it
// do nothing.
void cleanup() ZEL_LINK("_ZN3zel2io5stdio7cleanupE");

}  // namespace zel::io::stdio

namespace zel::os::unix_::io {
// dup2(source, target), then source is closed (unless it is the target).
// The source is given over in its raw form (FileDesc::into_raw).
ZEL_API zel::io::RawIoResult<Unit> replace_stdio_fd(i32 target, sys::fd::unix_::FileDesc::Raw source)
    ZEL_LINK("_ZN3zel2os4unix2io16replace_stdio_fdE");
}  // namespace zel::os::unix::io
