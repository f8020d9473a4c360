// What the standard streams share: the cell inside each lock, the raw
// writer of standard output and error with the closed-descriptor rule, the
// lock type of both writers, and handing a descriptor over to a standard
// slot.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/base/io/traits.hpp"
#include "zel/system/sync/reentrant_lock.hpp"
#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace zel::sys::io::kernel_copy::linux_ {
// A copy endpoint's description; the locks' properties() give one
// (zel/system/io/stdio/copy.hpp, which brings in the kernel-copy code).
struct CopyParams;
}  // namespace zel::sys::io::kernel_copy::linux_

namespace zel::io::stdio {

using sys::fd::unix_::FileDesc;

// ------------------------------------------------------------ raw writers
// A closed standard descriptor (EBADF) is a bottomless output: writes
// report everything written.
template <typename Sys> struct RawWriter {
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

// -------------------------------------------------------- the cell inside
// A value with a borrow counter (0 free, -1 borrowed for writing): a write
// that re-enters the stream on the same thread while the value is being
// changed is caught instead of corrupting it.
template <typename T> struct StreamCell {
    isize borrow = 0;
    T value;

    // Constrained, not defaulted with a member initialiser: clang checks
    // that initialiser even for a T without a default, when asked whether
    // the cell is default-constructible.
    constexpr StreamCell()
        requires std::is_default_constructible_v<T>
        : value() {}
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

// ------------------------------------------------------ the writers' lock
// What the locks of standard output and error share: the reentrant guard
// on the cell, which each operation borrows for its own duration. Self is
// the lock type, whose table the formatted write goes through; it adds
// write_all_vectored (where the two differ), take_fd and properties().
template <typename Self, typename Writer> class WriterLock {
public:
    using Cell = StreamCell<Writer>;

    explicit WriterLock(sync::ReentrantLockGuard<Cell> g) : g_(std::move(g)) {}

    IoResult<usize> write(Bytes buf) { return g_->borrow_mut()->write(buf); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) { return g_->borrow_mut()->write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return g_->borrow_mut()->flush(); }
    IoResult<Unit> write_all(Bytes buf) { return g_->borrow_mut()->write_all(buf); }
    // Through the adapter, so the cell is borrowed per write and never across
    // the formatting code (which may print to the same stream).
    IoResult<Unit> write_fmt(fmt::Arguments args) {
        return write::default_write_fmt(dyn_write(static_cast<Self&>(*this)), args);
    }

protected:
    sync::ReentrantLockGuard<Cell> g_;
};

}  // namespace zel::io::stdio

namespace zel::os::unix_::io {
// dup2(source, target), then source is closed (unless it is the target).
// The source is given over in its raw form (FileDesc::into_raw).
ZEL_API zel::io::RawIoResult<Unit> replace_stdio_fd(i32 target, sys::fd::unix_::FileDesc::Raw source)
    ZEL_LINK("_ZN3zel2os4unix2io16replace_stdio_fdE");
}  // namespace zel::os::unix_::io
