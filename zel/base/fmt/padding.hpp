// The padding rule shared by pad, pad_integral and pad_formatted_parts:
// fill characters before and after the content, by the options' alignment
// or the operation's default; center puts the odd one on the right.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::fmt::padding {

struct PostPadding {
    char32_t fill;
    u16 count;

    Result write(Formatter* f) const {
        for (u16 i = 0; i < count; ++i)
            if (is_err(f->write_char(fill))) return ERR;
        return OK;
    }
};

// Writes the leading fill of `amount` characters of padding and returns
// what is left for after the content.
inline Result pre(Formatter* f, u16 amount, Alignment default_align, PostPadding* post) {
    Option<Alignment> a = f->align();
    Alignment align = a.is_some() ? a.value() : default_align;
    u16 before = align == Alignment::Left ? 0 : align == Alignment::Right ? amount : static_cast<u16>(amount / 2);
    char32_t fill = f->fill();
    for (u16 i = 0; i < before; ++i)
        if (is_err(f->write_char(fill))) return ERR;
    *post = PostPadding{fill, static_cast<u16>(amount - before)};
    return OK;
}

}  // namespace zel::fmt::padding
