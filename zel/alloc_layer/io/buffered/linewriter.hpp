// The line writer: a BufWriter whose writes flush through to the inner
// writer up to the last newline they contain, with at most one inner write
// call per write for the complete lines. LineWriterShim holds the logic
// over a borrowed BufWriter (the standard output's line writer is built on
// it); LineWriter owns its BufWriter. Generic code, compiled into its users.
#pragma once

#include <utility>

#include "zel/alloc_layer/io/buffered/bufwriter.hpp"
#include "zel/base/slice/memchr.hpp"

namespace zel::io::buffered {

inline constexpr usize LINE_WRITER_CAPACITY = 1024;
// The most slices one vectored line write looks at.
inline constexpr usize LINE_WRITER_MAX_SLICES = 1024;

template <typename W> class LineWriterShim {
public:
    explicit LineWriterShim(BufWriter<W>& buffer) : buffer_(&buffer) {}

    IoResult<usize> write(Bytes buf) {
        Option<usize> nl = ::zel::slice::memchr::memrchr(u8('\n'), buf);
        if (nl.is_none()) {
            IoResult<Unit> f = flush_if_completed_line();
            if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
            return buffer_->write(buf);
        }
        usize line_end = nl.value() + 1;
        IoResult<Unit> f = buffer_->flush_buf();
        if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
        IoResult<usize> r = buffer_->inner_write(Bytes(buf.ptr, line_end));
        if (r.is_err() || r.value() == 0) return r;
        usize flushed = r.value();
        usize cap = buffer_->capacity();
        Bytes tail;
        if (flushed >= line_end) {
            tail = Bytes(buf.ptr + flushed, buf.len - flushed);
            if (tail.len >= cap) return IoResult<usize>::ok(flushed);
        } else if (line_end - flushed <= cap) {
            tail = Bytes(buf.ptr + flushed, line_end - flushed);
        } else {
            // Too much of the lines is left to buffer: up to a capacity of
            // it, cut after its last newline when it has one.
            Bytes scan(buf.ptr + flushed, cap);
            Option<usize> last = ::zel::slice::memchr::memrchr(u8('\n'), scan);
            tail = last.is_some() ? Bytes(scan.ptr, last.value() + 1) : scan;
        }
        return IoResult<usize>::ok(flushed + buffer_->write_to_buf(tail));
    }

    IoResult<Unit> write_all(Bytes buf) {
        Option<usize> nl = ::zel::slice::memchr::memrchr(u8('\n'), buf);
        if (nl.is_none()) {
            IoResult<Unit> f = flush_if_completed_line();
            if (f.is_err()) return f;
            return buffer_->write_all(buf);
        }
        usize line_end = nl.value() + 1;
        Bytes lines(buf.ptr, line_end), tail(buf.ptr + line_end, buf.len - line_end);
        if (buffer_->buffer().is_empty()) {
            IoResult<Unit> r = buffer_->inner_write_all(lines);
            if (r.is_err()) return r;
        } else {
            // Old and new lines leave in one flush.
            IoResult<Unit> r = buffer_->write_all(lines);
            if (r.is_err()) return r;
            r = buffer_->flush_buf();
            if (r.is_err()) return r;
        }
        return buffer_->write_all(tail);
    }

    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        if (!buffer_->is_write_vectored()) {
            // One slice at a time, like a plain write.
            for (const IoSlice& s : bufs)
                if (s.len != 0) return write(s.as_slice());
            return IoResult<usize>::ok(0);
        }
        if (bufs.len > LINE_WRITER_MAX_SLICES) bufs.len = LINE_WRITER_MAX_SLICES;
        usize k = bufs.len;
        while (k > 0 && ::zel::slice::memchr::memrchr(u8('\n'), bufs[k - 1].as_slice()).is_none()) --k;
        if (k == 0) {
            IoResult<Unit> f = flush_if_completed_line();
            if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
            return buffer_->write_vectored(bufs);
        }
        IoResult<Unit> f = buffer_->flush_buf();
        if (f.is_err()) return IoResult<usize>::err(std::move(f.error()));
        Slice<const IoSlice> lines(bufs.ptr, k);
        IoResult<usize> r = buffer_->inner_write_vectored(lines);
        if (r.is_err() || r.value() == 0) return r;
        usize flushed = r.value();
        usize lines_len = 0;
        for (const IoSlice& s : lines)
            lines_len = __builtin_add_overflow(lines_len, s.len, &lines_len) ? ~usize{0} : lines_len;
        if (flushed < lines_len) return r;
        usize copied = 0;
        for (usize i = k; i < bufs.len; ++i) {
            if (bufs[i].len == 0) continue;
            usize n = buffer_->write_to_buf(bufs[i].as_slice());
            if (n == 0) break;
            copied += n;
        }
        return IoResult<usize>::ok(flushed + copied);
    }
    bool is_write_vectored() const { return buffer_->is_write_vectored(); }

    IoResult<Unit> flush() { return buffer_->flush(); }

private:
    // A completed line waiting in the buffer leaves before new text that
    // does not end one.
    IoResult<Unit> flush_if_completed_line() {
        Bytes b = buffer_->buffer();
        if (b.len != 0 && b.ptr[b.len - 1] == '\n') return buffer_->flush_buf();
        return ok();
    }

    BufWriter<W>* buffer_;
};

template <typename W> class LineWriter {
public:
    explicit LineWriter(W inner) : LineWriter(LINE_WRITER_CAPACITY, std::move(inner)) {}
    LineWriter(usize capacity, W inner) : inner_(capacity, std::move(inner)) {}

    W& get_mut() { return inner_.get_mut(); }
    const W& get_ref() const { return inner_.get_ref(); }
    BufWriter<W>& buf_writer() { return inner_; }
    Bytes buffer() const { return inner_.buffer(); }
    usize capacity() const { return inner_.capacity(); }

    IoResult<usize> write(Bytes b) { return shim().write(b); }
    IoResult<Unit> write_all(Bytes b) { return shim().write_all(b); }
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) { return shim().write_vectored(bufs); }
    bool is_write_vectored() const { return inner_.is_write_vectored(); }
    IoResult<Unit> flush() { return shim().flush(); }

private:
    LineWriterShim<W> shim() { return LineWriterShim<W>(inner_); }

    BufWriter<W> inner_;
};

}  // namespace zel::io::buffered
