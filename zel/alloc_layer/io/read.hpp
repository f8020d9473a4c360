// The reader interface as a trait-object table, the template that builds
// the table for a C++ type, and the reading algorithms that grow heap
// buffers (read to end, read into text) with the exact reads.
//
// The table's operations, after drop, size and alignment, in this order:
//   read, read_vectored, is_read_vectored, read_to_end, read_to_string,
//   read_exact, read_buf, read_buf_exact.
//
// How to implement a reader in C++:
//
//   struct Source {
//       io::IoResult<usize> read(BytesMut buf);  // required
//       // optional, each replacing a default:
//       io::IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs);
//       bool is_read_vectored() const;
//       io::IoResult<usize> read_to_end(vec::Vec<u8>* buf);
//       io::IoResult<usize> read_to_string(string::String* buf);
//       io::IoResult<Unit> read_exact(BytesMut buf);
//       io::IoResult<Unit> read_buf(io::BorrowedCursor cursor);
//       io::IoResult<Unit> read_buf_exact(io::BorrowedCursor cursor);
//   };
//   io::DynRead r = io::dyn_read(source);   // borrows source
//
// `read` fills a prefix of the buffer and returns its length; 0 means the
// end of input (or an empty buffer). It must never report more than it was
// given. Interrupted system calls are returned as they are: the loops
// retry them. A reader that can write into uninitialised memory should
// define read_buf (write at cursor.as_mut_ptr(), then cursor.advance(n)):
// the default read_buf zero-fills the unfilled part first. Appending reads
// keep every byte read before an error.
#pragma once

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/io/borrowed_buf.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::io {

// The size of the buffer of generic copies and buffered readers/writers.
inline constexpr usize DEFAULT_BUFFER_SIZE = 8192;

struct ReadVTable {
    VTable header;
    RawIoResult<usize> (*read)(void* self, BytesMut buf);
    RawIoResult<usize> (*read_vectored)(void* self, Slice<IoSliceMut> bufs);
    bool (*is_read_vectored)(const void* self);
    RawIoResult<usize> (*read_to_end)(void* self, vec::Vec<u8>* buf);
    RawIoResult<usize> (*read_to_string)(void* self, string::String* buf);
    RawIoResult<Unit> (*read_exact)(void* self, BytesMut buf);
    RawIoResult<Unit> (*read_buf)(void* self, BorrowedCursor cursor);
    RawIoResult<Unit> (*read_buf_exact)(void* self, BorrowedCursor cursor);
};
static_assert(sizeof(ReadVTable) == 24 + 8 * 8);

// A reader trait object (the layout of Dyn<ReadVTable>) with calls through
// its table.
struct DynRead {
    void* data;
    const ReadVTable* vtable;

    IoResult<usize> read(BytesMut buf) const { return vtable->read(data, buf); }
    IoResult<usize> read_vectored(Slice<IoSliceMut> bufs) const { return vtable->read_vectored(data, bufs); }
    bool is_read_vectored() const { return vtable->is_read_vectored(data); }
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) const { return vtable->read_to_end(data, buf); }
    IoResult<usize> read_to_string(string::String* buf) const { return vtable->read_to_string(data, buf); }
    IoResult<Unit> read_exact(BytesMut buf) const { return vtable->read_exact(data, buf); }
    IoResult<Unit> read_buf(BorrowedCursor c) const { return vtable->read_buf(data, c); }
    IoResult<Unit> read_buf_exact(BorrowedCursor c) const { return vtable->read_buf_exact(data, c); }
};
static_assert(sizeof(DynRead) == sizeof(Dyn<ReadVTable>));

namespace read {

// The defaults, each working through the reader's table.
// `read` into the first non-empty slice.
ZEL_API RawIoResult<usize> default_read_vectored(DynRead r, Slice<IoSliceMut> bufs)
    ZEL_LINK("_ZN3zel2io4read21default_read_vectoredE");
// Zero-fills the cursor's unfilled part, then `read` into it.
ZEL_API RawIoResult<Unit> default_read_buf(DynRead r, BorrowedCursor cursor)
    ZEL_LINK("_ZN3zel2io4read16default_read_bufE");
// Appends everything up to the end of input to buf and returns the count;
// the reads go through `read_buf`. The size hint (the bytes expected, as
// files know them) bounds each read; without one the reads start at 8 KiB
// and grow. On an error every byte read so far stays in buf.
ZEL_API RawIoResult<usize> default_read_to_end(DynRead r, vec::Vec<u8>* buf, Option<usize> size_hint)
    ZEL_LINK("_ZN3zel2io4read19default_read_to_endE");
// One read into a 32-byte stack array, appended to buf (retried while
// interrupted): how read_to_end looks for the end without growing a vector.
ZEL_API RawIoResult<usize> small_probe_read(DynRead r, vec::Vec<u8>* buf)
    ZEL_LINK("_ZN3zel2io4read19default_read_to_end16small_probe_readE");
// default_read_to_end into the string's bytes, keeping the new bytes only
// when they are UTF-8 ("stream did not contain valid UTF-8" otherwise, or
// the read's own error).
ZEL_API RawIoResult<usize> default_read_to_string(DynRead r, string::String* buf, Option<usize> size_hint)
    ZEL_LINK("_ZN3zel2io4read22default_read_to_stringE");
// `read` until buf is full: interrupted retried, end of input is "failed
// to fill whole buffer" (UnexpectedEof).
ZEL_API RawIoResult<Unit> default_read_exact(DynRead r, BytesMut buf) ZEL_LINK("_ZN3zel2io4read18default_read_exactE");
// `read_buf` until the cursor is full, the same way.
ZEL_API RawIoResult<Unit> default_read_buf_exact(DynRead r, BorrowedCursor cursor)
    ZEL_LINK("_ZN3zel2io4read22default_read_buf_exactE");

// The UTF-8 guard around any appending read of bytes: `append` gets the
// string's bytes as a vector and returns its I/O result; the new bytes stay
// only when valid.
template <typename F> IoResult<usize> append_to_string(string::String* buf, F&& append);

}  // namespace read

// The ReadVTable of a C++ type T (see the top of this file).
template <typename T> struct ReadTableOf {
    static DynRead self_dyn(void* self) { return DynRead{self, &table}; }
    static RawIoResult<usize> read(void* self, BytesMut b) { return static_cast<T*>(self)->read(b); }
    static RawIoResult<usize> read_vectored(void* self, Slice<IoSliceMut> bufs) {
        if constexpr (requires(T& t) { t.read_vectored(bufs); }) return static_cast<T*>(self)->read_vectored(bufs);
        else return io::read::default_read_vectored(self_dyn(self), bufs);
    }
    static bool is_read_vectored(const void* self) {
        if constexpr (requires(const T& t) { t.is_read_vectored(); })
            return static_cast<const T*>(self)->is_read_vectored();
        else return false;
    }
    static RawIoResult<usize> read_to_end(void* self, vec::Vec<u8>* buf) {
        if constexpr (requires(T& t) { t.read_to_end(buf); }) return static_cast<T*>(self)->read_to_end(buf);
        else return io::read::default_read_to_end(self_dyn(self), buf, None);
    }
    static RawIoResult<usize> read_to_string(void* self, string::String* buf) {
        if constexpr (requires(T& t) { t.read_to_string(buf); }) return static_cast<T*>(self)->read_to_string(buf);
        else return io::read::default_read_to_string(self_dyn(self), buf, None);
    }
    static RawIoResult<Unit> read_exact(void* self, BytesMut b) {
        if constexpr (requires(T& t) { t.read_exact(b); }) return static_cast<T*>(self)->read_exact(b);
        else return io::read::default_read_exact(self_dyn(self), b);
    }
    static RawIoResult<Unit> read_buf(void* self, BorrowedCursor c) {
        if constexpr (requires(T& t) { t.read_buf(c); }) return static_cast<T*>(self)->read_buf(c);
        else return io::read::default_read_buf(self_dyn(self), c);
    }
    static RawIoResult<Unit> read_buf_exact(void* self, BorrowedCursor c) {
        if constexpr (requires(T& t) { t.read_buf_exact(c); }) return static_cast<T*>(self)->read_buf_exact(c);
        else return io::read::default_read_buf_exact(self_dyn(self), c);
    }
    static constexpr ReadVTable table{vtable_header_of<T>(), &read,        &read_vectored,
                                      &is_read_vectored,     &read_to_end, &read_to_string,
                                      &read_exact,           &read_buf,    &read_buf_exact};
};

// A C++ reader as a borrowed trait object.
template <typename T> DynRead dyn_read(T& r) { return DynRead{static_cast<void*>(&r), &ReadTableOf<T>::table}; }

}  // namespace zel::io

namespace zel::io::read {

template <typename F> IoResult<usize> append_to_string(string::String* buf, F&& append) {
    usize old_len = buf->len();
    // The bytes move into a vector and back: no copy, and the string is
    // whole again whatever append does.
    vec::Vec<u8> bytes = buf->into_bytes();
    IoResult<usize> r = append(&bytes);
    bool valid = str::from_utf8(Bytes(bytes.data() + old_len, bytes.len() - old_len)).is_ok();
    if (!valid) bytes.truncate(old_len);
    *buf = string::String::from_utf8_unchecked(std::move(bytes));
    if (valid || r.is_err()) return r;
    return IoResult<usize>::err(Error::from_simple_message(&error::consts::INVALID_UTF8));
}

}  // namespace zel::io::read
