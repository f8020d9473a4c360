#include "zel/system/io/stdio.hpp"
#include "zel/base/panic/panic.hpp"

#include <new>
#include <utility>

#include "zel/alloc_layer/io/vec_write.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/system/sync/lazy_global.hpp"
#include "zel/system/sys/fs/dev_null.hpp"
#include "zel/system/sys/thread_local/destructors.hpp"

namespace zel::io::stdio {

namespace {

const error::SimpleMessage* const READ_EXACT_EOF = &error::consts::UNEXPECTED_EOF;

template <typename T> IoResult<T> ebadf_or(IoResult<T> r, T instead) {
    if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error())) return IoResult<T>::ok(instead);
    return r;
}
IoResult<Unit> ebadf_ok(IoResult<Unit> r) {
    if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error())) return ok();
    return r;
}
IoResult<Unit> ebadf_eof(IoResult<Unit> r) {
    if (ZEL_UNLIKELY(r.is_err()) && sys::stdio::unix_::is_ebadf(r.error()))
        return err<Unit>(Error::from_simple_message(READ_EXACT_EOF));
    return r;
}

DynRead raw_stdin(sys::stdio::unix_::Stdin& s) { return dyn_read(s); }

// The panic of a failed print. The message is formatted by the panic
// itself, into memory that outlives this frame when the panic unwinds.
[[noreturn]] ZEL_COLD void print_failed(Str label, const Error& e) {
    zel::panic_at<"failed printing to {}: {}">(ZEL_HERE(), label, e);
}

}  // namespace

// ------------------------------------------------------------ raw stdin
RawIoResult<usize> StdinRaw::read(BytesMut buf) { return ebadf_or<usize>(inner.read(buf), 0); }
RawIoResult<usize> StdinRaw::read_vectored(Slice<IoSliceMut> bufs) {
    return ebadf_or<usize>(inner.read_vectored(bufs), 0);
}
RawIoResult<Unit> StdinRaw::read_buf(BorrowedCursor cursor) { return ebadf_ok(inner.read_buf(cursor)); }
RawIoResult<usize> StdinRaw::read_to_end(vec::Vec<u8>* buf) {
    return ebadf_or<usize>(read::default_read_to_end(raw_stdin(inner), buf, None), 0);
}
RawIoResult<usize> StdinRaw::read_to_string(string::String* buf) {
    return ebadf_or<usize>(read::default_read_to_string(raw_stdin(inner), buf, None), 0);
}
RawIoResult<Unit> StdinRaw::read_exact(BytesMut buf) {
    return ebadf_eof(read::default_read_exact(raw_stdin(inner), buf));
}
RawIoResult<Unit> StdinRaw::read_buf_exact(BorrowedCursor cursor) {
    return ebadf_eof(read::default_read_buf_exact(raw_stdin(inner), cursor));
}

// ---------------------------------------------------------- standard error
namespace stderr {
constinit sync::ReentrantLock<StreamCell<StderrRaw>> INSTANCE{};
}  // namespace stderr

Stderr stderr_() { return Stderr{&stderr::INSTANCE}; }

StderrLock Stderr::lock() const { return StderrLock(inner->lock()); }
RawIoResult<usize> Stderr::write(Bytes buf) const { return lock().write(buf); }
RawIoResult<usize> Stderr::write_vectored(Slice<const IoSlice> bufs) const { return lock().write_vectored(bufs); }
RawIoResult<Unit> Stderr::flush() const { return lock().flush(); }
RawIoResult<Unit> Stderr::write_all(Bytes buf) const { return lock().write_all(buf); }
RawIoResult<Unit> Stderr::write_all_vectored(Slice<IoSlice> bufs) const { return lock().write_all_vectored(bufs); }
RawIoResult<Unit> Stderr::write_fmt(fmt::Arguments args) const { return lock().write_fmt(args); }
RawIoResult<FileDesc> Stderr::take_fd() const { return lock().take_fd(); }

// --------------------------------------------------------- standard output
namespace {

using StdoutWriter = buffered::LineWriter<StdoutRaw>;
// Never destroyed: other threads may still print while the process exits.
constinit sync::LazyGlobal<StdoutShared> STDOUT_INSTANCE{};
constinit sync::LazyGlobal<StdinShared> STDIN_INSTANCE{};

constexpr usize STDOUT_BUF_SIZE = 1024;
constexpr usize STDIN_BUF_SIZE = 8192;

StdoutShared make_stdout(usize capacity) { return StdoutShared(StdoutCell(StdoutWriter(capacity, StdoutRaw{}))); }

}  // namespace

Stdout stdout_() {
    return Stdout{&STDOUT_INSTANCE.get_or_init([] { return make_stdout(STDOUT_BUF_SIZE); })};
}

StdoutLock Stdout::lock() const { return StdoutLock(inner->lock()); }
RawIoResult<usize> Stdout::write(Bytes buf) const { return lock().write(buf); }
RawIoResult<usize> Stdout::write_vectored(Slice<const IoSlice> bufs) const { return lock().write_vectored(bufs); }
RawIoResult<Unit> Stdout::flush() const { return lock().flush(); }
RawIoResult<Unit> Stdout::write_all(Bytes buf) const { return lock().write_all(buf); }
RawIoResult<Unit> Stdout::write_all_vectored(Slice<IoSlice> bufs) const { return lock().write_all_vectored(bufs); }
RawIoResult<Unit> Stdout::write_fmt(fmt::Arguments args) const { return lock().write_fmt(args); }
RawIoResult<FileDesc> Stdout::take_fd() const { return lock().take_fd(); }

void cleanup() {
    bool created_here = false;
    StdoutShared& out = STDOUT_INSTANCE.get_or_init([&] {
        // Nothing was ever printed: later prints go straight out.
        created_here = true;
        return make_stdout(0);
    });
    if (created_here) return;
    // A lock held by another thread (a leaked guard, a thread still
    // printing) must not make the exit wait.
    Option<sync::ReentrantLockGuard<StdoutCell>> guard = out.try_lock();
    if (!guard.is_some()) return;
    StdoutCell::Mut w = (guard.value())->borrow_mut();
    // Dropping the old writer at the end of this block flushes its bytes;
    // the new one has no buffer.
    StdoutWriter old(std::move(*w));
    w->~StdoutWriter();
    new (&*w) StdoutWriter(0, StdoutRaw{});
}

// ---------------------------------------------------------- standard input
Stdin stdin_() {
    return Stdin{&STDIN_INSTANCE.get_or_init(
        [] { return StdinShared(buffered::BufReader<StdinRaw>(STDIN_BUF_SIZE, StdinRaw{})); })};
}

StdinLock Stdin::lock() const {
    // Poisoning is recorded but never stops a reader.
    auto r = inner->lock();
    return StdinLock(std::move(r.is_ok() ? r.value() : r.error().get_ref()));
}
RawIoResult<usize> Stdin::read(BytesMut buf) const { return lock().read(buf); }
RawIoResult<usize> Stdin::read_line(string::String* buf) const { return lock().read_line(buf); }
RawIoResult<usize> Stdin::read_to_end(vec::Vec<u8>* buf) const { return lock().read_to_end(buf); }
RawIoResult<usize> Stdin::read_to_string(string::String* buf) const { return lock().read_to_string(buf); }
RawIoResult<Unit> Stdin::read_exact(BytesMut buf) const { return lock().read_exact(buf); }
RawIoResult<FileDesc> Stdin::take_fd() const { return lock().take_fd(); }

// ---------------------------------------------------------------- take_fd
namespace {

// Puts "/dev/null" on FD and returns a close-on-exec duplicate (3 or above)
// of what was there; flush runs between the two and may refuse.
template <i32 FD, typename Flush> IoResult<FileDesc> take_standard_fd(Flush&& flush) {
    IoResult<FileDesc> null = sys::fs::unix_::open_dev_null();
    if (null.is_err()) return null;
    FileDesc null_fd = std::move(null.value());
    IoResult<FileDesc> dup = sys::stdio::unix_::with_fd<FD>([](const FileDesc& d) { return d.duplicate(); });
    if (dup.is_err()) return dup;
    FileDesc taken = std::move(dup.value());
    IoResult<Unit> f = flush();
    if (f.is_err()) return err<FileDesc>(std::move(f.error()));
    if (null_fd.as_raw_fd() == FD) {
        // The descriptor was closed, so "/dev/null" opened on its very
        // number: it is in place already, and closing it would leave the
        // standard descriptor closed. It must not be close-on-exec there.
        (void)null_fd.into_raw_fd();
        IoResult<Unit> c = sys::stdio::unix_::clear_cloexec(FD);
        if (c.is_err()) return err<FileDesc>(std::move(c.error()));
        return IoResult<FileDesc>::ok(std::move(taken));
    }
    IoResult<Unit> d = sys::stdio::unix_::dup2_retrying(null_fd.as_raw_fd(), FD);
    if (d.is_err()) return err<FileDesc>(std::move(d.error()));
    return IoResult<FileDesc>::ok(std::move(taken));
}

}  // namespace

RawIoResult<FileDesc> StdinLock::take_fd() {
    return take_standard_fd<sys::stdio::unix_::STDIN_FD>([] { return ok(); });
}

RawIoResult<FileDesc> StdoutLock::take_fd() {
    // What is buffered belongs to the old descriptor.
    return take_standard_fd<sys::stdio::unix_::STDOUT_FD>([this] { return g_->borrow_mut()->flush(); });
}

RawIoResult<FileDesc> StderrLock::take_fd() {
    return take_standard_fd<sys::stdio::unix_::STDERR_FD>([this] { return g_->borrow_mut()->flush(); });
}

// ------------------------------------------------------------- printing
void _print(fmt::Arguments args) {
    if (print_to_buffer_if_capture_used(args)) return;
    IoResult<Unit> r = stdout_().write_fmt(args);
    if (ZEL_UNLIKELY(r.is_err())) print_failed("stdout", r.error());
}

void _eprint(fmt::Arguments args) {
    if (print_to_buffer_if_capture_used(args)) return;
    IoResult<Unit> r = stderr_().write_fmt(args);
    if (ZEL_UNLIKELY(r.is_err())) print_failed("stderr", r.error());
}

void attempt_print_to_stderr(fmt::Arguments args) {
    if (print_to_buffer_if_capture_used(args)) return;
    (void)stderr_().write_fmt(args);
}

// ------------------------------------------------------- output capture
constinit std::atomic<bool> OUTPUT_CAPTURE_USED{false};

RawOutputCapture OutputCapture::new_() {
    CaptureSink* p = new CaptureSink{{1}, {}};
    return from_raw(p);
}

void OutputCapture::free_sink(CaptureSink* p) {
    (void)p->strong.load(std::memory_order_acquire);  // a fence that sanitizers see
    delete p;
}

namespace {

// The thread's slot: the sink it holds (an owned count) and whether its
// thread-exit destructor is registered (1) or has run (2).
struct CaptureSlot {
    CaptureSink* sink;
    u8 state;
};
constexpr u8 SLOT_NEW = 0, SLOT_ALIVE = 1, SLOT_DESTROYED = 2;
constinit thread_local CaptureSlot OUTPUT_CAPTURE_SLOT{nullptr, SLOT_NEW};

void destroy_slot(void* p) {
    CaptureSlot* s = static_cast<CaptureSlot*>(p);
    s->state = SLOT_DESTROYED;
    OutputCapture dropped = OutputCapture::from_raw(s->sink);
    s->sink = nullptr;
}

}  // namespace

}  // namespace zel::io::stdio

namespace zel::io::stdio {

namespace {

// The slot, with its destructor registered on first access; null once the
// destructor has run.
CaptureSlot* capture_slot() {
    CaptureSlot* s = &OUTPUT_CAPTURE_SLOT;
    if (ZEL_UNLIKELY(s->state != SLOT_ALIVE)) {
        if (s->state == SLOT_DESTROYED) return nullptr;
        sys::thread_local_::destructors::linux_like::register_(s, &destroy_slot);
        s->state = SLOT_ALIVE;
    }
    return s;
}

}  // namespace

bool print_to_buffer_if_capture_used(fmt::Arguments args) {
    if (ZEL_LIKELY(!OUTPUT_CAPTURE_USED.load(std::memory_order_relaxed))) return false;
    CaptureSlot* slot = capture_slot();
    if (slot == nullptr || slot->sink == nullptr) return false;
    // Taken out while writing: a print from inside the formatting code goes
    // to the stream instead of locking the sink again.
    OutputCapture sink = OutputCapture::from_raw(slot->sink);
    slot->sink = nullptr;
    {
        auto locked = sink.get()->data.lock();
        auto& guard = locked.is_ok() ? locked.value() : locked.error().get_ref();
        VecWriter w{&*guard};
        (void)write::default_write_fmt(dyn_write(w), args);
    }
    OutputCapture nested = OutputCapture::from_raw(slot->sink);
    slot->sink = sink.into_raw();
    return true;
}

bool try_set_output_capture(RawOutputCapture raw, OutputCapture* previous) {
    OutputCapture sink = raw;
    if (!sink.is_some() && !OUTPUT_CAPTURE_USED.load(std::memory_order_relaxed)) {
        *previous = OutputCapture();
        return true;
    }
    OUTPUT_CAPTURE_USED.store(true, std::memory_order_relaxed);
    CaptureSlot* slot = capture_slot();
    if (slot == nullptr) return false;
    *previous = OutputCapture::from_raw(slot->sink);
    slot->sink = sink.into_raw();
    return true;
}

RawOutputCapture set_output_capture(RawOutputCapture sink) {
    OutputCapture previous;
    if (!try_set_output_capture(sink, &previous))
        panicking::panic("cannot access a Thread Local Storage value during or after destruction", ZEL_HERE());
    return previous;
}

}  // namespace zel::io::stdio

namespace zel::os::unix_::io {

zel::io::RawIoResult<Unit> replace_stdio_fd(i32 target, sys::fd::unix_::FileDesc::Raw raw) {
    sys::fd::unix_::FileDesc source = sys::fd::unix_::FileDesc::from_raw(raw);
    // The same number: nothing to move, and closing it would close the
    // target.
    if (source.as_raw_fd() == target) {
        (void)source.into_raw_fd();
        return zel::io::ok();
    }
    return sys::stdio::unix_::dup2_retrying(source.as_raw_fd(), target);
}

}  // namespace zel::os::unix_::io
