// A fixed-capacity text buffer on the stack, as a text sink: for messages
// that must be formatted without the heap and leave in one piece (a single
// write(2), a panic message).
#pragma once

#include "zel/base/char/encode.hpp"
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
    // buffer as it was.
    Result push_str(Str s) {
        if (s.len > N - len_) return ERR;
        if (s.len != 0) __builtin_memcpy(buf_ + len_, s.chars, s.len);
        len_ += s.len;
        return OK;
    }

    DynWrite as_write() { return DynWrite{this, &VTABLE}; }

private:
    static Result write_str(void* self, Str s) { return static_cast<StackBuf*>(self)->push_str(s); }
    static Result write_char(void* self, char32_t c) {
        u8 b[4];
        usize n = char_::encode_utf8(c, b);
        return static_cast<StackBuf*>(self)->push_str(Str(b, n));
    }
    static Result write_fmt(void* self, Arguments args) { return write(DynWrite{self, &VTABLE}, args); }
    static constexpr WriteVTable VTABLE{{nullptr, sizeof(StackBuf), alignof(StackBuf)}, &write_str, &write_char,
                                        &write_fmt};

    u8 buf_[N];
    usize len_ = 0;
};

}  // namespace zel::fmt
