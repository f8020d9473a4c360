// The buffered reader: a heap buffer allocated once, filled by one inner
// read at a time, with large reads into an empty buffer going straight to
// the inner reader. BufReader<R> is generic over the inner reader R (any
// type with the methods listed at the top of read.hpp; the others come
// from the defaults) and is a reader and a buffered reader itself.
// Generic code, compiled into its users; the library carries backshift.
#pragma once

#include <utility>

#include "zel/alloc_layer/io/buffered/buf_read.hpp"
#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/io/seek_from.hpp"
#include "zel/base/panicking.hpp"
#include "zel/base/str/validations.hpp"

namespace zel::io::buffered::bufreader {

// buf[pos..filled] is the unread data; the first `initialized` bytes of buf
// are known to be initialised, so refills need not clear them again.
// pos <= filled <= initialized <= capacity.
class Buffer {
public:
    explicit Buffer(usize capacity) {
        auto parts = vec::Vec<u8>::with_capacity(capacity).into_raw_parts();
        buf_ = parts.ptr;
        cap_ = parts.cap;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& o) : buf_(o.buf_), cap_(o.cap_), pos_(o.pos_), filled_(o.filled_), init_(o.init_) {
        o.buf_ = nullptr;
        o.cap_ = o.pos_ = o.filled_ = o.init_ = 0;
    }
    ~Buffer() {
        if (cap_ != 0) vec::Vec<u8> release = vec::Vec<u8>::from_raw_parts(buf_, 0, cap_);
    }

    Bytes buffer() const { return Bytes(buf_ + pos_, filled_ - pos_); }
    usize capacity() const { return cap_; }
    usize pos() const { return pos_; }
    usize filled() const { return filled_; }
    usize initialized() const { return init_; }

    void consume(usize n) { pos_ = n < filled_ - pos_ ? pos_ + n : filled_; }
    void unconsume(usize n) { pos_ = n < pos_ ? pos_ - n : 0; }
    void discard() { pos_ = filled_ = 0; }

    // Moves the unread bytes to the front: buf[pos..filled] to buf[0..].
    ZEL_API void backshift() ZEL_LINK("_ZN3zel2io8buffered9bufreader6Buffer9backshiftE");

    // Puts `b` back as the whole content of an empty buffer; false (and
    // nothing changed) when the buffer holds data or `b` does not fit.
    bool put_back(Bytes b) {
        if (pos_ != filled_ || b.len > cap_) return false;
        if (b.len != 0) __builtin_memmove(buf_, b.ptr, b.len);
        pos_ = 0;
        filled_ = b.len;
        if (init_ < filled_) init_ = filled_;
        return true;
    }

    // Refills with one inner read when everything is consumed, then gives
    // the unread bytes. On an error the buffer is left empty.
    template <typename R> IoResult<Bytes> fill_buf(R& reader) {
        if (pos_ >= filled_) {
            constexpr usize max_read = usize(~usize{0}) >> 1;
            usize cap = cap_ < max_read ? cap_ : max_read;
            BorrowedBuf b{buf_, cap, 0, init_ < cap ? init_ : cap};
            IoResult<Unit> r = ReadTableOf<R>::read_buf(&reader, b.unfilled());
            if (b.init > init_) init_ = b.init;
            pos_ = 0;
            if (r.is_err()) {
                filled_ = 0;
                return IoResult<Bytes>::err(std::move(r.error()));
            }
            filled_ = b.filled;
        }
        return IoResult<Bytes>::ok(buffer());
    }

private:
    u8* buf_ = nullptr;
    usize cap_ = 0;
    usize pos_ = 0;
    usize filled_ = 0;
    usize init_ = 0;
};

}  // namespace zel::io::buffered::bufreader

namespace zel::io::buffered {

template <typename R> class BufReader {
public:
    explicit BufReader(R inner) : BufReader(DEFAULT_BUFFER_SIZE, std::move(inner)) {}
    BufReader(usize capacity, R inner) : buf_(capacity), inner_(std::move(inner)) {}
    BufReader(BufReader&&) = default;

    R& get_mut() { return inner_; }
    const R& get_ref() const { return inner_; }
    // The inner reader; buffered bytes are lost.
    R into_inner() && { return std::move(inner_); }
    Bytes buffer() const { return buf_.buffer(); }
    usize capacity() const { return buf_.capacity(); }
    const bufreader::Buffer& raw_buffer() const { return buf_; }
    void discard_buffer() { buf_.discard(); }

    // The buffered-reader operations.
    IoResult<Bytes> fill_buf() { return buf_.fill_buf(inner_); }
    void consume(usize n) { buf_.consume(n); }
    IoResult<usize> read_until(u8 delim, vec::Vec<u8>* out) { return buf_read::default_read_until(*this, delim, out); }
    IoResult<usize> skip_until(u8 delim) { return buf_read::skip_until(*this, delim); }
    IoResult<usize> read_line(string::String* out) { return buf_read::read_line(*this, out); }

    // The reader operations.
    IoResult<usize> read(BytesMut out) {
        if (buf_.pos() == buf_.filled() && out.len >= buf_.capacity()) {
            buf_.discard();
            return ReadTableOf<R>::read(&inner_, out);
        }
        IoResult<Bytes> avail = fill_buf();
        if (avail.is_err()) return IoResult<usize>::err(std::move(avail.error()));
        Bytes a = avail.value();
        usize n = out.len < a.len ? out.len : a.len;
        if (n == 1) out.ptr[0] = a.ptr[0];
        else if (n != 0) __builtin_memcpy(out.ptr, a.ptr, n);
        buf_.consume(n);
        return IoResult<usize>::ok(n);
    }

    IoResult<Unit> read_buf(BorrowedCursor cursor) {
        if (buf_.pos() == buf_.filled() && cursor.capacity() >= buf_.capacity()) {
            buf_.discard();
            return ReadTableOf<R>::read_buf(&inner_, cursor);
        }
        IoResult<Bytes> avail = fill_buf();
        if (avail.is_err()) return IoResult<Unit>::err(std::move(avail.error()));
        buf_.consume(cursor.append(avail.value()));
        return ok();
    }

    IoResult<usize> read_vectored(Slice<IoSliceMut> bufs) {
        usize total = 0;
        for (const IoSliceMut& s : bufs) total += s.len;
        if (buf_.pos() == buf_.filled() && total >= buf_.capacity()) {
            buf_.discard();
            return ReadTableOf<R>::read_vectored(&inner_, bufs);
        }
        IoResult<Bytes> avail = fill_buf();
        if (avail.is_err()) return IoResult<usize>::err(std::move(avail.error()));
        Bytes a = avail.value();
        usize copied = 0;
        for (const IoSliceMut& s : bufs) {
            if (copied == a.len) break;
            usize n = s.len < a.len - copied ? s.len : a.len - copied;
            if (n != 0) __builtin_memcpy(s.base, a.ptr + copied, n);
            copied += n;
        }
        buf_.consume(copied);
        return IoResult<usize>::ok(copied);
    }
    bool is_read_vectored() const { return ReadTableOf<R>::is_read_vectored(&inner_); }

    // Served from the buffer without an inner call when it holds enough.
    IoResult<Unit> read_exact(BytesMut out) {
        Bytes a = buf_.buffer();
        if (a.len >= out.len) {
            if (out.len != 0) __builtin_memcpy(out.ptr, a.ptr, out.len);
            buf_.consume(out.len);
            return ok();
        }
        return read::default_read_exact(dyn_read(*this), out);
    }
    IoResult<Unit> read_buf_exact(BorrowedCursor cursor) {
        Bytes a = buf_.buffer();
        if (a.len >= cursor.capacity()) {
            buf_.consume(cursor.append(a));
            return ok();
        }
        return read::default_read_buf_exact(dyn_read(*this), cursor);
    }

    // The buffered bytes, then the inner reader's read_to_end; on an error
    // everything read so far stays in `out`.
    IoResult<usize> read_to_end(vec::Vec<u8>* out) {
        Bytes a = buf_.buffer();
        if (out->try_reserve(a.len).is_err()) return IoResult<usize>::err(Error::from_kind(ErrorKind::OutOfMemory));
        out->extend_from_slice(a);
        usize n = a.len;
        buf_.discard();
        IoResult<usize> r = ReadTableOf<R>::read_to_end(&inner_, out);
        if (r.is_err()) return r;
        return IoResult<usize>::ok(n + r.value());
    }

    // Appends the rest of the input when it is UTF-8. On success with bytes
    // that are not UTF-8 the string is unchanged and the result is "stream
    // did not contain valid UTF-8". When a read fails after data arrived,
    // the data is not dropped: its valid prefix joins the string and the
    // rest (a character cut off by the failure, or the bytes from the first
    // invalid one) goes back into the buffer for the next read; only when
    // that rest is larger than the buffer is the string left unchanged.
    IoResult<usize> read_to_string(string::String* out) {
        usize old_len = out->len();
        vec::Vec<u8> bytes = out->into_bytes();
        IoResult<usize> r = read_to_end(&bytes);
        Bytes fresh(bytes.data() + old_len, bytes.len() - old_len);
        auto valid = str::from_utf8(fresh);
        if (valid.is_err()) {
            usize keep = 0;
            if (r.is_err() && buf_.put_back(fresh.sub(valid.error().valid_up_to(), fresh.len)))
                keep = valid.error().valid_up_to();
            bytes.truncate(old_len + keep);
        }
        *out = string::String::from_utf8_unchecked(std::move(bytes));
        if (valid.is_ok() || r.is_err()) return r;
        return IoResult<usize>::err(Error::from_simple_message(&error::consts::INVALID_UTF8));
    }

    // Seeking, for an inner reader that seeks (seek(SeekFrom) ->
    // IoResult<u64>). The inner position is ahead of the reader's by the
    // unread buffered bytes; a seek accounts for them and empties the
    // buffer.
    IoResult<u64> seek(SeekFrom pos)
        requires requires(R& r) { r.seek(pos); }
    {
        IoResult<u64> result = IoResult<u64>::ok(0);
        if (pos.whence == SeekFrom::Whence::Current) {
            i64 remainder = static_cast<i64>(buf_.filled() - buf_.pos());
            i64 n = pos.signed_offset();
            i64 target;
            if (!__builtin_sub_overflow(n, remainder, &target)) {
                result = inner_.seek(SeekFrom::current(target));
            } else {
                // Two steps when the distance does not fit: back over the
                // buffered bytes, then the caller's offset.
                IoResult<u64> back = inner_.seek(SeekFrom::current(-remainder));
                if (back.is_err()) return back;
                buf_.discard();
                result = inner_.seek(SeekFrom::current(n));
            }
        } else {
            result = inner_.seek(pos);
        }
        buf_.discard();
        return result;
    }
    // Moves within the buffer when the target lies in it (the buffer is
    // kept, no call), else seeks the inner reader.
    IoResult<Unit> seek_relative(i64 offset)
        requires requires(R& r) { r.seek(SeekFrom::current(0)); }
    {
        u64 pos = buf_.pos();
        if (offset < 0) {
            if (pos >= static_cast<u64>(0) - static_cast<u64>(offset)) {
                buf_.unconsume(static_cast<usize>(static_cast<u64>(0) - static_cast<u64>(offset)));
                return ok();
            }
        } else if (static_cast<u64>(buf_.filled() - pos) >= static_cast<u64>(offset)) {
            buf_.consume(static_cast<usize>(offset));
            return ok();
        }
        IoResult<u64> r = seek(SeekFrom::current(offset));
        if (r.is_err()) return IoResult<Unit>::err(std::move(r.error()));
        return ok();
    }
    // The reader's position: the inner one less the unread buffered bytes.
    IoResult<u64> stream_position()
        requires requires(R& r) { r.seek(SeekFrom::current(0)); }
    {
        u64 remainder = buf_.filled() - buf_.pos();
        IoResult<u64> r = inner_.seek(SeekFrom::current(0));
        if (r.is_err()) return r;
        if (r.value() < remainder)
            panicking::panic("overflow when subtracting remaining buffer size from inner stream position", ZEL_HERE());
        return IoResult<u64>::ok(r.value() - remainder);
    }

private:
    bufreader::Buffer buf_;
    R inner_;
};

}  // namespace zel::io::buffered
