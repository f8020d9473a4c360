// A fixed-capacity text buffer on the stack, as a text sink: for messages
// that must be formatted without the heap and leave in one piece (a single
// write(2), a panic message).
#pragma once

#include "zel/base/char/encode.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt {

template <usize N> class StackBuf {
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
        usize n = s.len;
        if (n > N - len_) return ERR;
        u8* d = buf_ + len_;
        len_ += n;
        copy(d, s.bytes(), n);
        return OK;
    }

    // A character as its UTF-8 bytes, refused whole like a text; ASCII (a
    // sign, a fill) is stored directly instead of through write_str.
    Result write_char(char32_t c) {
        if (ZEL_LIKELY(c < 0x80)) {
            if (len_ == N) return ERR;
            buf_[len_++] = static_cast<u8>(c);
            return OK;
        }
        u8 b[4];
        usize n = char_::encode_utf8(c, b);
        return write_str(Str(b, n));
    }

    DynWrite as_write() { return as_dyn_write(*this); }

private:
    // Short texts (numbers, most literals) as two overlapping moves of a
    // fixed size, chosen by the length, instead of a call.
    // The branches a buffer of N bytes cannot take are left out at compile
    // time, which also keeps the compiler from warning about moves larger
    // than the buffer on them.
    static void copy(u8* d, const u8* s, usize n) {
        if constexpr (N >= 8) {
            if (n >= 8) {
                if constexpr (N >= 16) {
                    if (n > 16) {
                        if (n <= 32) {
                            move<16>(d, s);
                            move<16>(d + n - 16, s + n - 16);
                        } else {
                            __builtin_memcpy(d, s, n);
                        }
                        return;
                    }
                }
                move<8>(d, s);
                move<8>(d + n - 8, s + n - 8);
                return;
            }
        }
        if constexpr (N >= 4) {
            if (n >= 4) {
                move<4>(d, s);
                move<4>(d + n - 4, s + n - 4);
                return;
            }
        }
        if (n != 0) {
            // 1 to 3 bytes: the first, the middle and the last.
            d[0] = s[0];
            d[n / 2] = s[n / 2];
            d[n - 1] = s[n - 1];
        }
    }
    template <usize K> static void move(u8* d, const u8* s) {
        u8 t[K];
        __builtin_memcpy(t, s, K);
        __builtin_memcpy(d, t, K);
    }

    u8 buf_[N];
    usize len_ = 0;
};

}  // namespace zel::fmt
