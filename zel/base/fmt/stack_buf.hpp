// A fixed-capacity text buffer on the stack, as a text sink: for messages
// that must be formatted without the heap and leave in one piece (a single
// write(2), a panic message).
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt {

template <usize N>
class StackBuf {
public:
    static constexpr usize CAPACITY = N;

    StackBuf() = default;
    StackBuf(const StackBuf&) = delete;
    StackBuf& operator=(const StackBuf&) = delete;

    usize len() const { return len_; }
    Str as_str() const { return Str(buf_, len_); }
    Bytes as_bytes() const { return Bytes(buf_, len_); }
    void clear() { len_ = 0; }

    // A text that does not fit whole is refused with Err and leaves the
    // buffer as it was; characters go through here as their UTF-8 bytes.
    Result write_str(Str s) {
        if (s.len > N - len_) return ERR;
        if (s.len != 0) __builtin_memcpy(buf_ + len_, s.chars, s.len);
        len_ += s.len;
        return OK;
    }

    DynWrite as_write() { return as_dyn_write(*this); }

private:
    u8 buf_[N];
    usize len_ = 0;
};

}  // namespace zel::fmt
