// The byte vector as a writer: every write appends all of its input, so
// writes never fail short. Growth failure ends the process like every
// infallible growth. Generic code, compiled into its users.
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::io {

struct VecWriter {
    vec::Vec<u8>* vec;

    IoResult<usize> write(Bytes b) {
        vec->extend_from_slice(b);
        return IoResult<usize>::ok(b.len);
    }
    // One reservation for the sum, then each slice.
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) {
        usize total = 0;
        for (const IoSlice& s : bufs) total += s.len;
        vec->reserve(total);
        for (const IoSlice& s : bufs) vec->extend_from_slice(s.as_slice());
        return IoResult<usize>::ok(total);
    }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() { return ok(); }
    IoResult<Unit> write_all(Bytes b) {
        vec->extend_from_slice(b);
        return ok();
    }
    IoResult<Unit> write_all_vectored(Slice<IoSlice> bufs) {
        for (const IoSlice& s : bufs) vec->extend_from_slice(s.as_slice());
        return ok();
    }
};

// A vector as a borrowed writer: io::vec_writer(v) lives as long as the call
// that uses it, so keep it in a variable for dyn_write.
inline VecWriter vec_writer(vec::Vec<u8>& v) { return VecWriter{&v}; }

}  // namespace zel::io
