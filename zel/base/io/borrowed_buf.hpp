// A caller-owned buffer that may start uninitialised: of its capacity
// bytes the first `filled` hold data and the first `init` are known to be
// initialised (filled <= init <= capacity). Readers that can write into
// uninitialised memory (descriptors) fill it directly; others initialise
// the rest once (ensure_init) and read into that.
#pragma once

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panicking.hpp"

namespace zel::io {

struct BorrowedCursor;

struct BorrowedBuf {
    u8* buf;
    usize capacity;
    usize filled;
    usize init;

    // Over possibly uninitialised memory.
    static constexpr BorrowedBuf uninit(u8* p, usize cap) { return BorrowedBuf{p, cap, 0, 0}; }
    // Over memory that is initialised throughout.
    static constexpr BorrowedBuf from(BytesMut b) { return BorrowedBuf{b.ptr, b.len, 0, b.len}; }

    usize len() const { return filled; }
    usize init_len() const { return init; }
    Bytes filled_bytes() const { return Bytes(buf, filled); }
    void clear() { filled = 0; }
    // Callers promise the first n bytes are initialised.
    void set_init(usize n) {
        if (n > init) init = n;
    }
    // A cursor over the unfilled part; what it writes lands in this buffer.
    BorrowedCursor unfilled();
};

struct BorrowedCursor {
    BorrowedBuf* buf;
    usize start;  // filled when the cursor was made

    usize capacity() const { return buf->capacity - buf->filled; }
    // Bytes written through this cursor (and its copies) so far.
    usize written() const { return buf->filled - start; }
    // The first unfilled byte; what follows may be uninitialised.
    u8* as_mut_ptr() const { return buf->buf + buf->filled; }
    // The unfilled bytes that are already initialised.
    BytesMut init_mut() const { return BytesMut(buf->buf + buf->filled, buf->init - buf->filled); }
    // Initialises the whole unfilled part (zeros) and returns it.
    BytesMut ensure_init() {
        if (buf->init < buf->capacity) {
            __builtin_memset(buf->buf + buf->init, 0, buf->capacity - buf->init);
            buf->init = buf->capacity;
        }
        return BytesMut(buf->buf + buf->filled, buf->capacity - buf->filled);
    }
    // Marks the next n bytes filled: the caller wrote them.
    void advance(usize n) {
        if (ZEL_UNLIKELY(n > capacity())) panicking::panic("advancing BorrowedCursor beyond its capacity", ZEL_HERE());
        buf->filled += n;
        if (buf->init < buf->filled) buf->init = buf->filled;
    }
    // Copies as much of b as fits.
    usize append(Bytes b) {
        usize n = b.len < capacity() ? b.len : capacity();
        if (n != 0) __builtin_memcpy(as_mut_ptr(), b.ptr, n);
        advance(n);
        return n;
    }
    BorrowedCursor reborrow() const { return BorrowedCursor{buf, buf->filled}; }
};

inline BorrowedCursor BorrowedBuf::unfilled() { return BorrowedCursor{this, filled}; }

// A struct "BorrowedBuf" with the fields init, filled and capacity.
ZEL_API fmt::Result debug_borrowed_buf(const BorrowedBuf* b, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2io66_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..BorrowedBuf$GT$3fmtE");

}  // namespace zel::io

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<io::BorrowedBuf> {
    static constexpr auto fn = &io::debug_borrowed_buf;
};
}  // namespace zel::fmt
