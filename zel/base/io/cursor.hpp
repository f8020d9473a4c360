// io::Cursor over a mutable byte slice, as a writer: each write copies as
// much as fits at the position and advances it. Generic code, compiled into
// its users.
#pragma once

#include "zel/base/io/traits.hpp"

namespace zel::io {

struct SliceCursor {
    BytesMut inner;
    u64 pos = 0;

    explicit SliceCursor(BytesMut b) : inner(b) {}

    u64 position() const { return pos; }
    void set_position(u64 p) { pos = p; }
    Bytes written() const { return Bytes(inner.ptr, pos < inner.len ? static_cast<usize>(pos) : inner.len); }

    // A position beyond the end counts as the end: nothing more fits.
    IoResult<usize> write(Bytes b) {
        usize at = pos < inner.len ? static_cast<usize>(pos) : inner.len;
        usize n = inner.len - at < b.len ? inner.len - at : b.len;
        if (n != 0) __builtin_memcpy(inner.ptr + at, b.ptr, n);
        pos = at + n;
        return IoResult<usize>::ok(n);
    }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        usize total = 0;
        for (const IoSlice& s : bufs) {
            usize n = write(s.as_slice()).value();
            total += n;
            if (n < s.len) break;
        }
        return IoResult<usize>::ok(total);
    }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return ok(); }
};

}  // namespace zel::io
