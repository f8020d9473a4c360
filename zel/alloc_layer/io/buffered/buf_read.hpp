// The buffered-reader operations built on fill_buf and consume: reading up
// to a delimiter, reading a line into text, and the line and split
// iterators. Generic over any type with
//
//   io::IoResult<Bytes> fill_buf();   // the buffered bytes, refilled when empty
//   void consume(usize n);            // marks n of them as read
//
// (BufReader is one). Generic code, compiled into its users.
#pragma once

#include <utility>

#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/slice/memchr.hpp"

namespace zel::io::buf_read {

// Appends bytes up to and including the first `delim` (or to the end of
// input) to `out` and returns how many were appended; 0 at the end of
// input. Interrupted refills are retried; another error is returned with
// the bytes appended so far left in `out`.
template <typename B> IoResult<usize> default_read_until(B& r, u8 delim, vec::Vec<u8>* out) {
    usize total = 0;
    for (;;) {
        bool done;
        usize used;
        {
            IoResult<Bytes> avail = r.fill_buf();
            if (avail.is_err()) {
                if (avail.error().is_interrupted()) continue;
                return IoResult<usize>::err(std::move(avail.error()));
            }
            Bytes a = avail.value();
            Option<usize> at = ::zel::slice::memchr::memchr(delim, a);
            done = at.is_some();
            used = done ? at.value() + 1 : a.len;
            out->extend_from_slice(Bytes(a.ptr, used));
        }
        r.consume(used);
        total += used;
        if (done || used == 0) return IoResult<usize>::ok(total);
    }
}

// Skips bytes up to and including the first `delim`; returns how many.
template <typename B> IoResult<usize> skip_until(B& r, u8 delim) {
    usize total = 0;
    for (;;) {
        IoResult<Bytes> avail = r.fill_buf();
        if (avail.is_err()) {
            if (avail.error().is_interrupted()) continue;
            return IoResult<usize>::err(std::move(avail.error()));
        }
        Bytes a = avail.value();
        Option<usize> at = ::zel::slice::memchr::memchr(delim, a);
        bool done = at.is_some();
        usize used = done ? at.value() + 1 : a.len;
        r.consume(used);
        total += used;
        if (done || used == 0) return IoResult<usize>::ok(total);
    }
}

// read_until with a newline into the string's bytes; only the new bytes
// are validated, and when they are not UTF-8 the string is cut back to its
// old length ("stream did not contain valid UTF-8", or the read's own
// error when it failed).
template <typename B> IoResult<usize> read_line(B& r, string::String* out) {
    return io::read::append_to_string(out, [&](vec::Vec<u8>* bytes) { return default_read_until(r, u8('\n'), bytes); });
}

// Whether a buffered reader has no more input (refills when empty).
template <typename B> IoResult<bool> has_data_left(B& r) {
    IoResult<Bytes> avail = r.fill_buf();
    if (avail.is_err()) return IoResult<bool>::err(std::move(avail.error()));
    return IoResult<bool>::ok(avail.value().len != 0);
}

// The pieces of input between `delim` bytes (the delimiter removed): each
// next() is some piece, some error, or none at the end of input. B may be
// a reference type, so the iterator borrows the reader.
template <typename B> class Split {
public:
    Split(B reader, u8 delim) : reader_(std::forward<B>(reader)), delim_(delim) {}
    Option<IoResult<vec::Vec<u8>>> next() {
        vec::Vec<u8> piece;
        IoResult<usize> n = default_read_until(reader_, delim_, &piece);
        if (n.is_err()) return Option<IoResult<vec::Vec<u8>>>(IoResult<vec::Vec<u8>>::err(std::move(n.error())));
        if (n.value() == 0) return None;
        if (piece[piece.len() - 1] == delim_) piece.truncate(piece.len() - 1);
        return Option<IoResult<vec::Vec<u8>>>(IoResult<vec::Vec<u8>>::ok(std::move(piece)));
    }

private:
    B reader_;
    u8 delim_;
};

// The lines of input as strings without their "\n" or "\r\n"; a line
// that is not UTF-8 is an error item (and the iteration may go on).
template <typename B> class Lines {
public:
    explicit Lines(B reader) : reader_(std::forward<B>(reader)) {}
    Option<IoResult<string::String>> next() {
        string::String line;
        IoResult<usize> n = read_line(reader_, &line);
        if (n.is_err()) return Option<IoResult<string::String>>(IoResult<string::String>::err(std::move(n.error())));
        if (n.value() == 0) return None;
        vec::Vec<u8> bytes = line.into_bytes();
        usize len = bytes.len();
        if (len > 0 && bytes[len - 1] == '\n') {
            --len;
            if (len > 0 && bytes[len - 1] == '\r') --len;
        }
        bytes.truncate(len);
        return Option<IoResult<string::String>>(
            IoResult<string::String>::ok(string::String::from_utf8_unchecked(std::move(bytes))));
    }

private:
    B reader_;
};

// lines(reader) borrows an lvalue reader and takes over an rvalue one.
template <typename B> Lines<B> lines(B&& reader) { return Lines<B>(std::forward<B>(reader)); }
template <typename B> Split<B> split(B&& reader, u8 delim) { return Split<B>(std::forward<B>(reader), delim); }

}  // namespace zel::io::buf_read
