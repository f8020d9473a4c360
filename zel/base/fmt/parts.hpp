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
};

}  // namespace zel::num::imp::fmt
