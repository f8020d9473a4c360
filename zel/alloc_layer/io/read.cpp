// The default reading algorithms: read to the end with the 32-byte probe
// and the per-read window rules, read into text with the UTF-8 guard, and
// the exact reads.
#include "zel/alloc_layer/io/read.hpp"

namespace zel::io::read {

namespace {

constexpr usize PROBE_SIZE = 32;
constexpr usize MAX_RW = static_cast<usize>(INT64_MAX);  // largest single read or write
constexpr usize USIZE_MAX = ~usize{0};

Error out_of_memory() { return Error::from_kind(ErrorKind::OutOfMemory); }

[[noreturn]] ZEL_COLD void reported_too_much(const panic::Location* loc) {
    panicking::panic("reader reported more bytes than it was given", loc);
}

// The per-read limit a size hint gives: hint + 1024 rounded up to 8 KiB,
// or 8 KiB when that overflows.
usize limit_for_hint(Option<usize> hint) {
    if (hint.is_none()) return DEFAULT_BUFFER_SIZE;
    usize padded;
    if (__builtin_add_overflow(hint.value(), usize{1024}, &padded)) return DEFAULT_BUFFER_SIZE;
    usize rem = padded % DEFAULT_BUFFER_SIZE;
    if (rem == 0) return padded;
    usize rounded;
    if (__builtin_add_overflow(padded, DEFAULT_BUFFER_SIZE - rem, &rounded)) return DEFAULT_BUFFER_SIZE;
    return rounded;
}

}  // namespace

RawIoResult<usize> small_probe_read(DynRead r, vec::Vec<u8>* buf) {
    u8 probe[PROBE_SIZE] = {};
    for (;;) {
        IoResult<usize> res = r.read(BytesMut(probe, PROBE_SIZE));
        if (res.is_err()) {
            if (res.error().is_interrupted()) continue;
            return res;
        }
        usize n = res.value();
        if (ZEL_UNLIKELY(n > PROBE_SIZE)) reported_too_much(ZEL_HERE());
        // The bytes are consumed already: growth failure here cannot be
        // handed back, so it ends the process like any infallible growth.
        buf->extend_from_slice(Bytes(probe, n));
        return res;
    }
}

RawIoResult<usize> default_read_to_end(DynRead r, vec::Vec<u8>* buf, Option<usize> size_hint) {
    const usize start_len = buf->len();
    const usize start_cap = buf->capacity();
    usize max_read_size = limit_for_hint(size_hint);

    // An empty stream must not make the vector grow.
    if ((size_hint.is_none() || size_hint.value() == 0) && buf->spare_capacity() < PROBE_SIZE) {
        IoResult<usize> p = small_probe_read(r, buf);
        if (p.is_err() || p.value() == 0) return p;
    }

    // Bytes past the length known to be initialised (the initialised mark,
    // relative to the length).
    usize initialized = 0;
    for (;;) {
        // A vector sized exactly for the data should not double to find the
        // end: probe on the stack first.
        while (buf->capacity() == start_cap && buf->spare_capacity() < PROBE_SIZE) {
            IoResult<usize> p = small_probe_read(r, buf);
            if (p.is_err()) return p;
            if (p.value() == 0) return IoResult<usize>::ok(buf->len() - start_len);
            initialized = 0;
        }
        if (buf->spare_capacity() < PROBE_SIZE) {
            usize needed;
            if (__builtin_add_overflow(buf->len(), PROBE_SIZE, &needed)) return err<usize>(out_of_memory());
            // max(2 * capacity, length + 32): the amortised rule.
            if (buf->try_reserve(PROBE_SIZE).is_err()) return err<usize>(out_of_memory());
            initialized = 0;
        }

        usize spare = buf->spare_capacity();
        usize window;
        if (initialized > PROBE_SIZE) window = initialized < spare ? initialized : spare;
        else window = spare < max_read_size ? spare : max_read_size;
        if (window > MAX_RW) window = MAX_RW;
        const usize init_before = initialized < window ? initialized : window;

        BorrowedBuf b{buf->spare_ptr(), window, 0, init_before};
        IoResult<Unit> res = ok();
        for (;;) {
            res = r.read_buf(b.unfilled());
            if (res.is_err() && res.error().is_interrupted()) continue;
            break;
        }
        if (ZEL_UNLIKELY(b.filled > window)) reported_too_much(ZEL_HERE());
        const usize bytes_read = b.filled;
        // Whatever was read stays, error or not.
        buf->set_len(buf->len() + bytes_read);
        if (res.is_err()) return err<usize>(std::move(res.error()));
        if (bytes_read == 0) return IoResult<usize>::ok(buf->len() - start_len);

        if (size_hint.is_none()) {
            // A reader that filled memory nobody had initialised does not
            // need the limit; otherwise a full read doubles it.
            if (init_before < window) max_read_size = USIZE_MAX;
            else if (bytes_read == max_read_size)
                max_read_size = max_read_size > USIZE_MAX / 2 ? USIZE_MAX : max_read_size * 2;
        }
        initialized = b.init - b.filled;
    }
}

RawIoResult<usize> default_read_to_string(DynRead r, string::String* buf, Option<usize> size_hint) {
    return append_to_string(buf, [&](vec::Vec<u8>* v) { return default_read_to_end(r, v, size_hint); });
}

RawIoResult<Unit> default_read_exact(DynRead r, BytesMut buf) {
    while (buf.len != 0) {
        usize want = buf.len < MAX_RW ? buf.len : MAX_RW;
        IoResult<usize> res = r.read(BytesMut(buf.ptr, want));
        if (res.is_err()) {
            if (res.error().is_interrupted()) continue;
            return err<Unit>(std::move(res.error()));
        }
        usize n = res.value();
        if (n == 0) return err<Unit>(Error::from_simple_message(&error::consts::UNEXPECTED_EOF));
        if (ZEL_UNLIKELY(n > want)) reported_too_much(ZEL_HERE());
        buf = BytesMut(buf.ptr + n, buf.len - n);
    }
    return ok();
}

RawIoResult<Unit> default_read_buf_exact(DynRead r, BorrowedCursor cursor) {
    while (cursor.capacity() != 0) {
        usize before = cursor.written();
        IoResult<Unit> res = r.read_buf(cursor.reborrow());
        if (res.is_err()) {
            if (res.error().is_interrupted()) continue;
            return res;
        }
        if (cursor.written() == before) return err<Unit>(Error::from_simple_message(&error::consts::UNEXPECTED_EOF));
    }
    return ok();
}

RawIoResult<Unit> default_read_buf(DynRead r, BorrowedCursor cursor) {
    BytesMut m = cursor.ensure_init();
    IoResult<usize> res = r.read(m);
    if (res.is_err()) return err<Unit>(std::move(res.error()));
    if (ZEL_UNLIKELY(res.value() > m.len)) reported_too_much(ZEL_HERE());
    cursor.advance(res.value());
    return ok();
}

RawIoResult<usize> default_read_vectored(DynRead r, Slice<IoSliceMut> bufs) {
    for (IoSliceMut& b : bufs)
        if (b.len != 0) return r.read(b.into_slice());
    return r.read(BytesMut());
}

}  // namespace zel::io::read
