// The buffered writer: a byte vector whose capacity is fixed at
// construction, a flag that is true exactly while a call into the inner
// writer runs, then the inner writer. Small writes are a bounds test and a
// copy; the slow paths are out of line; writes of at least the capacity go
// straight to the inner writer after the buffer is flushed. BufWriter<W>
// is generic over the inner writer W (any type with the methods listed at
// the top of traits.hpp) and is a writer itself. Generic code, compiled
// into its users; the library carries WriterPanicked's renderings.
#pragma once

#include "zel/base/io/seek_from.hpp"

#include <utility>

#include "zel/alloc_layer/io/read.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::io::buffered::bufwriter {

// What taking a writer apart hands back instead of the buffered bytes when
// its inner writer unwound out of a call: nobody knows what of them it
// wrote. The bytes are still there.
class WriterPanicked {
public:
    explicit WriterPanicked(vec::Vec<u8> buf) : buf_(std::move(buf)) {}
    vec::Vec<u8> into_inner() && { return std::move(buf_); }
    const vec::Vec<u8>& buffer() const { return buf_; }

private:
    vec::Vec<u8> buf_;
};

// "BufWriter inner writer panicked, what data remains unwritten is not
// known".
ZEL_API fmt::Result display_writer_panicked(const WriterPanicked* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2io8buffered9bufwriter92_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..io..buffered..bufwriter.."
    "WriterPanicked$GT$3fmtE");
// WriterPanicked { buffer: <length>/<capacity> }
ZEL_API fmt::Result debug_writer_panicked(const WriterPanicked* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2io8buffered9bufwriter90_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..io..buffered..bufwriter.."
    "WriterPanicked$GT$3fmtE");

// Counts the bytes the inner writer accepted during one flush; on every
// exit from the flush, unwinding included, it removes them from the front
// of the buffer so the buffer holds exactly the bytes not yet accepted.
class BufGuard {
public:
    explicit BufGuard(vec::Vec<u8>* buf) : buf_(buf) {}
    BufGuard(const BufGuard&) = delete;
    BufGuard& operator=(const BufGuard&) = delete;
    ~BufGuard() {
        if (written_ == 0) return;
        usize rest = buf_->len() - written_;
        if (rest != 0) __builtin_memmove(buf_->data(), buf_->data() + written_, rest);
        buf_->set_len(rest);
    }
    Bytes remaining() const { return Bytes(buf_->data() + written_, buf_->len() - written_); }
    // A count larger than what was offered is taken as everything.
    void consume(usize n) { written_ = n < buf_->len() - written_ ? written_ + n : buf_->len(); }
    bool done() const { return written_ >= buf_->len(); }

private:
    vec::Vec<u8>* buf_;
    usize written_ = 0;
};

}  // namespace zel::io::buffered::bufwriter

namespace zel::io::buffered {

using bufwriter::WriterPanicked;

template <typename W> class BufWriter {
public:
    explicit BufWriter(W inner) : BufWriter(DEFAULT_BUFFER_SIZE, std::move(inner)) {}
    BufWriter(usize capacity, W inner)
        : buf_(vec::Vec<u8>::with_capacity(capacity)), cap_(capacity), inner_(std::move(inner)) {}
    BufWriter(const BufWriter&) = delete;
    BufWriter& operator=(const BufWriter&) = delete;
    // The moved-from writer keeps no bytes, so its drop writes nothing.
    BufWriter(BufWriter&& o)
        : buf_(std::move(o.buf_)), panicked_(o.panicked_), cap_(o.cap_), inner_(std::move(o.inner_)) {}
    // Flushes and ignores the result, unless the inner writer unwound out
    // of a call: then nothing is written.
    ~BufWriter() {
        if (!panicked_) (void)flush_buf();
    }

    W& get_mut() { return inner_; }
    const W& get_ref() const { return inner_; }
    Bytes buffer() const { return buf_.as_slice(); }
    usize capacity() const { return cap_; }
    usize spare_capacity() const { return cap_ - buf_.len(); }
    bool panicked() const { return panicked_; }

    // Flushes, then gives back the inner writer. When the flush fails the
    // writer comes back whole, buffer included, with the error.
    struct IntoInnerError {
        BufWriter writer;
        Error error;
    };
    Result<W, IntoInnerError> into_inner() && {
        IoResult<Unit> f = flush_buf();
        if (f.is_err()) return Result<W, IntoInnerError>::err(IntoInnerError{std::move(*this), std::move(f.error())});
        Parts p = std::move(*this).into_parts();
        return Result<W, IntoInnerError>::ok(std::move(p.inner));
    }

    // The inner writer and the buffered bytes, or WriterPanicked holding
    // them. Nothing is flushed.
    struct Parts {
        W inner;
        Result<vec::Vec<u8>, WriterPanicked> buffered;
    };
    Parts into_parts() && {
        vec::Vec<u8> bytes = std::move(buf_);
        using R = Result<vec::Vec<u8>, WriterPanicked>;
        return Parts{std::move(inner_), panicked_ ? R::err(WriterPanicked(std::move(bytes))) : R::ok(std::move(bytes))};
    }

    IoResult<usize> write(Bytes b) {
        if (ZEL_LIKELY(b.len < spare_capacity())) {
            append_unchecked(b);
            return IoResult<usize>::ok(b.len);
        }
        return write_cold(b);
    }
    IoResult<Unit> write_all(Bytes b) {
        if (ZEL_LIKELY(b.len < spare_capacity())) {
            append_unchecked(b);
            return ok();
        }
        return write_all_cold(b);
    }

    [[gnu::noinline]] IoResult<usize> write_cold(Bytes b) {
        if (b.len > spare_capacity()) {
            IoResult<Unit> f = flush_buf();
            if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
        }
        if (b.len < cap_) {
            append_unchecked(b);
            return IoResult<usize>::ok(b.len);
        }
        return inner_write(b);
    }
    [[gnu::noinline]] IoResult<Unit> write_all_cold(Bytes b) {
        if (b.len > spare_capacity()) {
            IoResult<Unit> f = flush_buf();
            if (f.is_err()) return f;
        }
        if (b.len < cap_) {
            append_unchecked(b);
            return ok();
        }
        return inner_write_all(b);
    }

    bool is_write_vectored() const { return WriteTableOf<W>::is_write_vectored(&inner_); }

    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        if (is_write_vectored()) {
            usize total = 0;
            for (const IoSlice& s : bufs) {
                total = __builtin_add_overflow(total, s.len, &total) ? ~usize{0} : total;
                if (total > spare_capacity() && !buf_.is_empty()) {
                    IoResult<Unit> f = flush_buf();
                    if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
                }
                if (total >= cap_) return inner_write_vectored(bufs);
            }
            for (const IoSlice& s : bufs) append_unchecked(s.as_slice());
            return IoResult<usize>::ok(total);
        }
        // Without efficient vectored writes: the first non-empty slice
        // through write, then the following slices as long as they fit.
        usize i = 0;
        while (i < bufs.len && bufs[i].len == 0) ++i;
        if (i == bufs.len) return IoResult<usize>::ok(0);
        IoResult<usize> first = write(bufs[i].as_slice());
        if (first.is_err()) return first;
        usize total = first.value();
        if (total < bufs[i].len) return first;
        for (++i; i < bufs.len && bufs[i].len <= spare_capacity(); ++i) {
            append_unchecked(bufs[i].as_slice());
            total += bufs[i].len;
        }
        return IoResult<usize>::ok(total);
    }

    // Writes the buffered bytes until the inner writer has accepted all of
    // them: interrupted writes are retried, a write of 0 bytes is "failed
    // to write the buffered data". Whatever happens, the buffer keeps
    // exactly the bytes not yet accepted.
    IoResult<Unit> flush_buf() {
        bufwriter::BufGuard guard(&buf_);
        while (!guard.done()) {
            panicked_ = true;
            IoResult<usize> r = WriteTableOf<W>::write(&inner_, guard.remaining());
            panicked_ = false;
            if (r.is_ok()) {
                if (r.value() == 0)
                    return IoResult<Unit>::err(Error::from_simple_message(&error::consts::BUFFERED_WRITE_ZERO));
                guard.consume(r.value());
            } else if (!r.error().is_interrupted()) {
                return IoResult<Unit>::err(std::move(r.error()));
            }
        }
        return ok();
    }

    // Seeking, for an inner writer that seeks: the buffered bytes are
    // written first, at the old position.
    IoResult<u64> seek(SeekFrom pos)
        requires requires(W& w) { w.seek(pos); }
    {
        IoResult<Unit> f = flush_buf();
        if (f.is_err()) return IoResult<u64>::err(std::move(f.error()));
        return inner_.seek(pos);
    }

    IoResult<Unit> flush() {
        IoResult<Unit> f = flush_buf();
        if (f.is_err()) return f;
        return WriteTableOf<W>::flush(&inner_);
    }

    // For the line writer: copies as much of b as fits and returns how much.
    usize write_to_buf(Bytes b) {
        usize n = b.len < spare_capacity() ? b.len : spare_capacity();
        append_unchecked(Bytes(b.ptr, n));
        return n;
    }
    // One call into the inner writer, with the flag set while it runs.
    IoResult<usize> inner_write(Bytes b) {
        panicked_ = true;
        IoResult<usize> r = WriteTableOf<W>::write(&inner_, b);
        panicked_ = false;
        return r;
    }
    IoResult<Unit> inner_write_all(Bytes b) {
        panicked_ = true;
        IoResult<Unit> r = WriteTableOf<W>::write_all(&inner_, b);
        panicked_ = false;
        return r;
    }
    IoResult<usize> inner_write_vectored(Slice<const IoSlice> bufs) {
        panicked_ = true;
        IoResult<usize> r = WriteTableOf<W>::write_vectored(&inner_, bufs);
        panicked_ = false;
        return r;
    }

private:
    void append_unchecked(Bytes b) {
        if (b.len != 0) __builtin_memcpy(buf_.spare_ptr(), b.ptr, b.len);
        buf_.set_len(buf_.len() + b.len);
    }

    vec::Vec<u8> buf_;
    bool panicked_ = false;
    usize cap_;
    W inner_;
};

}  // namespace zel::io::buffered

namespace zel::fmt {
template <> struct Display<io::buffered::bufwriter::WriterPanicked> {
    static constexpr auto fn = &io::buffered::bufwriter::display_writer_panicked;
};
template <> struct Debug<io::buffered::bufwriter::WriterPanicked> {
    static constexpr auto fn = &io::buffered::bufwriter::debug_writer_panicked;
};
}  // namespace zel::fmt
