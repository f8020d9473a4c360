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
        copy(buf_ + len_, s.bytes(), s.len);
        len_ += s.len;
        return OK;
    }

    DynWrite as_write() { return as_dyn_write(*this); }

private:
    // Short texts (numbers, most literals) as two overlapping fixed-size
    // moves instead of a call, in buffers large enough to hold them.
    static void copy(u8* d, const u8* s, usize n) {
        if constexpr (N < 32) {
            __builtin_memcpy(d, s, n);
        } else if (n > 16 && n <= 32) {
            copy(d, s, 16);
            copy(d + n - 16, s + n - 16, 16);
        } else if (n >= 8 && n <= 16) {
            u64 a, b;
            __builtin_memcpy(&a, s, 8);
            __builtin_memcpy(&b, s + n - 8, 8);
            __builtin_memcpy(d, &a, 8);
            __builtin_memcpy(d + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            u32 a, b;
            __builtin_memcpy(&a, s, 4);
            __builtin_memcpy(&b, s + n - 4, 4);
            __builtin_memcpy(d, &a, 4);
            __builtin_memcpy(d + n - 4, &b, 4);
        } else if (n < 4) {
            for (usize i = 0; i < n; ++i) d[i] = s[i];
        } else {
            __builtin_memcpy(d, s, n);
        }
    }

    u8 buf_[N];
    usize len_ = 0;
};

}  // namespace zel::fmt
