// The byte-writer interface as a trait-object table, the I/O result type,
// and the template that builds the table for a C++ type.
//
// How to implement a writer in C++:
//
//   struct Sink {
//       io::IoResult<usize> write(Bytes buf);   // required: accept a prefix
//       io::IoResult<Unit> flush();             // required
//       // optional, each replacing a default:
//       io::IoResult<usize> write_vectored(Slice<const io::IoSlice> bufs);
//       bool is_write_vectored() const;
//       io::IoResult<Unit> write_all(Bytes buf);
//       io::IoResult<Unit> write_all_vectored(Slice<io::IoSlice> bufs);
//       io::IoResult<Unit> write_fmt(fmt::Arguments args);
//   };
//   io::DynWrite w = io::dyn_write(sink);    // borrows sink
//   w.write_all(bytes);                      // calls through the table
//
// `write` may accept fewer bytes than offered and must never report more;
// it returns an error without having written anything, or a count. An
// interrupted system call is returned as it is: the loops (write_all, ...)
// retry it, the primitives do not. The defaults are the library's exported
// algorithms (io::write::default_*), called through the type's own table,
// so a type that defines only `write` and `flush` gets write_all and
// formatted writes that go through its `write`.
#pragma once

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/io/error.hpp"
#include "zel/base/io/io_slice.hpp"

namespace zel::io {

// The value of a fallible I/O operation, or its error.
template <typename T> using IoResult = zel::Result<T, Error>;

// The same as exported functions and the operation tables return it: the
// error as its raw word, so that the result is trivially copyable and
// travels like the C struct of the same layout. It converts to and from
// IoResult<T> implicitly, handing the error over.
template <typename T> using RawIoResult = zel::Result<RawForm<T>, RawError>;

static_assert(std::is_trivially_copyable_v<RawIoResult<usize>> && sizeof(RawIoResult<usize>) == 16);
static_assert(std::is_trivially_copyable_v<RawIoResult<Unit>> && sizeof(RawIoResult<Unit>) == 8);

inline IoResult<Unit> ok() { return IoResult<Unit>::ok(Unit{}); }
template <typename T> inline IoResult<T> err(Error e) { return IoResult<T>::err(std::move(e)); }

// The byte sink: drop, size, alignment, then the operations in this order.
struct WriteVTable {
    VTable header;
    RawIoResult<usize> (*write)(void* self, Bytes buf);
    RawIoResult<usize> (*write_vectored)(void* self, Slice<const IoSlice> bufs);
    bool (*is_write_vectored)(const void* self);
    RawIoResult<Unit> (*flush)(void* self);
    RawIoResult<Unit> (*write_all)(void* self, Bytes buf);
    RawIoResult<Unit> (*write_all_vectored)(void* self, Slice<IoSlice> bufs);
    RawIoResult<Unit> (*write_fmt)(void* self, fmt::Arguments args);
};
static_assert(sizeof(WriteVTable) == 24 + 7 * 8);
// A writer trait object (data pointer, table pointer: the layout of
// Dyn<WriteVTable>) with calls through its table.
struct DynWrite {
    void* data;
    const WriteVTable* vtable;

    IoResult<usize> write(Bytes buf) const { return vtable->write(data, buf); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) const { return vtable->write_vectored(data, bufs); }
    bool is_write_vectored() const { return vtable->is_write_vectored(data); }
    IoResult<Unit> flush() const { return vtable->flush(data); }
    IoResult<Unit> write_all(Bytes buf) const { return vtable->write_all(data, buf); }
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) const { return vtable->write_all_vectored(data, bufs); }
    IoResult<Unit> write_fmt(fmt::Arguments args) const { return vtable->write_fmt(data, args); }
};
static_assert(sizeof(DynWrite) == sizeof(Dyn<WriteVTable>));

namespace write {

// The defaults, each working through the writer's table.
// The first non-empty slice through `write` (0 when all are empty).
ZEL_API RawIoResult<usize> default_write_vectored(DynWrite w, Slice<const IoSlice> bufs)
    ZEL_LINK("_ZN3zel2io5write22default_write_vectoredE");
// `write` until everything is written: interrupted errors are retried,
// other errors returned, a write of 0 bytes is "failed to write whole
// buffer" (WriteZero).
ZEL_API RawIoResult<Unit> default_write_all(DynWrite w, Bytes buf) ZEL_LINK("_ZN3zel2io5write17default_write_allE");
// The same with `write_vectored`; the caller's slices are advanced in place.
ZEL_API RawIoResult<Unit> default_write_all_vectored(DynWrite w, Slice<IoSlice> bufs)
    ZEL_LINK("_ZN3zel2io5write26default_write_all_vectoredE");
// Formats into `write_all` through an adapter that keeps the first I/O
// error; a formatting failure without one panics.
ZEL_API RawIoResult<Unit> default_write_fmt(DynWrite w, fmt::Arguments args)
    ZEL_LINK("_ZN3zel2io5write17default_write_fmtE");

}  // namespace write

// The WriteVTable of a C++ type T (see the top of this file).
template <typename T> struct WriteTableOf {
    static DynWrite self_dyn(void* self) { return DynWrite{self, &table}; }
    static RawIoResult<usize> write(void* self, Bytes b) { return static_cast<T*>(self)->write(b); }
    static RawIoResult<usize> write_vectored(void* self, Slice<const IoSlice> bufs) {
        if constexpr (requires(T& t) { t.write_vectored(bufs); }) return static_cast<T*>(self)->write_vectored(bufs);
        else return io::write::default_write_vectored(self_dyn(self), bufs);
    }
    static bool is_write_vectored(const void* self) {
        if constexpr (requires(const T& t) { t.is_write_vectored(); })
            return static_cast<const T*>(self)->is_write_vectored();
        else return false;
    }
    static RawIoResult<Unit> flush(void* self) { return static_cast<T*>(self)->flush(); }
    static RawIoResult<Unit> write_all(void* self, Bytes b) {
        if constexpr (requires(T& t) { t.write_all(b); }) return static_cast<T*>(self)->write_all(b);
        else return io::write::default_write_all(self_dyn(self), b);
    }
    static RawIoResult<Unit> write_all_vectored(void* self, Slice<IoSlice> bufs) {
        if constexpr (requires(T& t) { t.write_all_vectored(bufs); })
            return static_cast<T*>(self)->write_all_vectored(bufs);
        else return io::write::default_write_all_vectored(self_dyn(self), bufs);
    }
    static RawIoResult<Unit> write_fmt(void* self, fmt::Arguments a) {
        if constexpr (requires(T& t) { t.write_fmt(a); }) return static_cast<T*>(self)->write_fmt(a);
        else return io::write::default_write_fmt(self_dyn(self), a);
    }
    static constexpr WriteVTable table{vtable_header_of<T>(), &write,    &write_vectored,
                                       &is_write_vectored,    &flush,    &write_all,
                                       &write_all_vectored,   &write_fmt};
};

// A C++ writer as a borrowed trait object.
template <typename T> DynWrite dyn_write(T& w) { return DynWrite{static_cast<void*>(&w), &WriteTableOf<T>::table}; }

}  // namespace zel::io
