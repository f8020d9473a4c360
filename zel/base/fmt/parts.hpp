// A number rendered as a sign and a list of parts, for writers that append
// runs of zeros without materialising them (scientific notation with a
// precision, floats).
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::num::imp::fmt {

struct Part {
    enum class Tag : u8 { Zero = 0, Num = 1, Copy = 2 };
    Tag tag;
    u16 num;      // Num
    usize zeros;  // Zero: how many "0"
    Str copy;     // Copy

    static constexpr Part zero(usize n) { return Part{Tag::Zero, 0, n, Str()}; }
    static constexpr Part number(u16 v) { return Part{Tag::Num, v, 0, Str()}; }
    static constexpr Part text(Str s) { return Part{Tag::Copy, 0, 0, s}; }

    constexpr usize len() const {
        switch (tag) {
            case Tag::Zero: return zeros;
            case Tag::Num: return num < 10 ? 1 : num < 100 ? 2 : num < 1000 ? 3 : num < 10000 ? 4 : 5;
            case Tag::Copy: return copy.len;
        }
        return 0;
    }

    // Copies the part's text into out; None when it does not fit.
    Option<usize> write(Slice<u8> out) const {
        usize n = len();
        if (n > out.len) return None;
        switch (tag) {
            case Tag::Zero: __builtin_memset(out.ptr, '0', n); break;
            case Tag::Num: {
                u16 v = num;
                for (usize i = n; i > 0; --i) {
                    out.ptr[i - 1] = static_cast<u8>('0' + v % 10);
                    v /= 10;
                }
                break;
            }
            case Tag::Copy: __builtin_memcpy(out.ptr, copy.chars, n); break;
        }
        return n;
    }
};

struct Formatted {
    Str sign;  // "", "-" or "+"
    Slice<const Part> parts;

    usize len() const {
        usize n = sign.len;
        for (const Part& p : parts)
            if (__builtin_add_overflow(n, p.len(), &n)) return static_cast<usize>(-1);
        return n;
    }

    // Copies the sign and every part into out; None when they do not fit.
    Option<usize> write(Slice<u8> out) const {
        if (sign.len > out.len) return None;
        __builtin_memcpy(out.ptr, sign.chars, sign.len);
        usize at = sign.len;
        for (const Part& p : parts) {
            Option<usize> n = p.write(Slice<u8>(out.ptr + at, out.len - at));
            if (!n.is_some()) return None;
            at += n.value();
        }
        return at;
    }
};

}  // namespace zel::num::imp::fmt
