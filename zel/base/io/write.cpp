// The default writing algorithms: complete writes (plain and vectored) and
// the formatted-write adapter, all through the writer's own table.
#include "zel/base/char/encode.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/io/borrowed_buf.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::io {

namespace {
const error::SimpleMessage* const WRITE_ALL_EOF = &error::consts::WRITE_ALL_EOF;
}

namespace write {

RawIoResult<usize> default_write_vectored(DynWrite w, Slice<const IoSlice> bufs) {
    // Slices after the first non-empty one are left for a later call, so the count returned covers
    // at most that one slice.
    for (const IoSlice& b : bufs)
        if (b.len != 0) return w.write(b.as_slice());
    // With nothing to send the writer is still called once, with an empty buffer, so an error it
    // reports is not lost.
    return w.write(Bytes());
}

RawIoResult<Unit> default_write_all(DynWrite w, Bytes buf) {
    // buf is the unwritten tail. Of 10 bytes, a write of 4 leaves 6 starting at offset 4, and a
    // write of 6 then ends the loop.
    while (buf.len != 0) {
        IoResult<usize> r = w.write(buf);
        if (r.is_err()) {
            // A failed write has taken nothing, so buf is unchanged and the same bytes are offered
            // again.
            if (r.error().is_interrupted()) continue;
            return err<Unit>(std::move(r.error()));
        }
        usize n = r.value();
        // buf is not empty here, so a count of 0 means no progress, and going on could loop
        // forever.
        if (n == 0) return err<Unit>(Error::from_simple_message(WRITE_ALL_EOF));
        // A larger count would wrap the unsigned subtraction below and leave buf pointing past its
        // end.
        if (ZEL_UNLIKELY(n > buf.len)) panicking::panic("writer reported more bytes than it was given", ZEL_HERE());
        buf = Bytes(buf.ptr + n, buf.len - n);
    }
    return ok();
}

RawIoResult<Unit> default_write_all_vectored(DynWrite w, Slice<IoSlice> bufs) {
    // Leading empty slices first: an all-empty request makes no call.
    IoSlice::advance_slices(bufs, 0);
    while (bufs.len != 0) {
        IoResult<usize> r = w.write_vectored(Slice<const IoSlice>(bufs.ptr, bufs.len));
        if (r.is_err()) {
            if (r.error().is_interrupted()) continue;
            return err<Unit>(std::move(r.error()));
        }
        if (r.value() == 0) return err<Unit>(Error::from_simple_message(WRITE_ALL_EOF));
        // A count may end inside a slice: 5 bytes over slices of 3 and 4 finish the first and
        // leave 2 of the second.
        IoSlice::advance_slices(bufs, r.value());
    }
    return ok();
}

namespace {

// The text sink the formatting engine writes into: each piece goes to the
// destination's write_all; the first I/O error is kept for the caller.
struct Adapter {
    DynWrite inner;
    Option<Error> error;

    fmt::Result put(Bytes b) {
        IoResult<Unit> r = inner.write_all(b);
        if (r.is_ok()) return fmt::OK;
        // fmt::ERR carries no detail, so the I/O error waits here until default_write_fmt takes
        // it.
        error = Option<Error>(std::move(r.error()));
        return fmt::ERR;
    }
    fmt::Result write_str(Str s) { return put(s.as_bytes()); }
    fmt::Result write_char(char32_t c) {
        u8 b[4];
        // UTF-8 needs one to four bytes. U+20AC takes three, so only the first three of b are
        // sent.
        usize n = char_::encode_utf8(c, b);
        return put(Bytes(b, n));
    }
};

}  // namespace

RawIoResult<Unit> default_write_fmt(DynWrite w, fmt::Arguments args) {
    Adapter a{w, None};
    if (!fmt::is_err(fmt::write(fmt::as_dyn_write(a), args))) return ok();
    if (a.error.is_some()) return err<Unit>(a.error.take());
    panicking::panic("a formatting trait implementation returned an error when the underlying stream did not",
                     ZEL_HERE());
}

}  // namespace write

namespace {
// Lists the bytes as separate elements, not as text; both slice kinds share it.
fmt::Result debug_bytes(Bytes b, fmt::Formatter* f) {
    fmt::builders::DebugList l = f->debug_list();
    for (const u8& x : b) l.entry(fmt::debug_value(x));
    return l.finish();
}
}  // namespace

fmt::Result debug_io_slice(const IoSlice* s, fmt::Formatter* f) { return debug_bytes(s->as_slice(), f); }
fmt::Result debug_io_slice_mut(const IoSliceMut* s, fmt::Formatter* f) { return debug_bytes(s->as_slice(), f); }

// Shows the three bookkeeping values and none of the buffered bytes.
fmt::Result debug_borrowed_buf(const BorrowedBuf* b, fmt::Formatter* f) {
    return f->debug_struct_field3_finish("BorrowedBuf", "init", fmt::debug_value(b->init), "filled",
                                         fmt::debug_value(b->filled), "capacity", fmt::debug_value(b->capacity));
}

}  // namespace zel::io
