/*
 * Writes a number given as a sign and parts to the formatter's sink, padded to the width if one is
 * set. The padded path settles sign and fill first, measures what remains, then hands it to the
 * unpadded writer between the two fills. The first failed write ends the output.
 */
#include "zel/base/fmt/parts.hpp"

#include "zel/base/fmt/padding.hpp"

namespace zel::fmt {

using ::zel::num::imp::fmt::Formatted;
using ::zel::num::imp::fmt::Part;

Result Formatter::write_formatted_parts(const Formatted* formatted) {
    static constexpr char ZEROES[] = "0000000000000000000000000000000000000000000000000000000000000000";
    if (!formatted->sign.is_empty() && is_err(write_str(formatted->sign))) return ERR;
    for (const Part& p : formatted->parts) {
        switch (p.tag) {
            case Part::Tag::Zero: {
                usize n = p.zeros;
                // A run of 150 goes out as 64, 64 and 22; exactly 64 skips this loop.
                while (n > 64) {
                    if (is_err(write_str(Str(ZEROES, 64)))) return ERR;
                    n -= 64;
                }
                if (n > 0 && is_err(write_str(Str(ZEROES, n)))) return ERR;
                break;
            }
            case Part::Tag::Num: {
                // Five bytes hold the largest u16, 65535, so the write below cannot give None.
                u8 buf[5];
                if (is_err(write_str(Str(buf, p.write(Slice<u8>(buf, 5)).value())))) return ERR;
                break;
            }
            case Part::Tag::Copy:
                if (is_err(write_str(p.copy))) return ERR;
                break;
        }
    }
    return OK;
}

Result Formatter::pad_formatted_parts(const Formatted* formatted) {
    if (options.width == 0) return write_formatted_parts(formatted);
    Formatted rest = *formatted;
    FormattingOptions saved = options;
    u16 width = options.width;
    if (sign_aware_zero_pad()) {
        // The sign goes first; the zeros then fill between it and the digits.
        if (is_err(write_str(rest.sign))) return ERR;
        // For "-1.50e3" in width 8, 7 columns remain for 6 characters, giving "-01.50e3".
        width = static_cast<u16>(width > rest.sign.len ? width - rest.sign.len : 0);
        // Otherwise the sign would be counted and written twice.
        rest.sign = Str();
        options.flags = (options.flags & ~(flags::FILL_MASK | flags::ALIGN_MASK)) | U'0' |
                        (static_cast<u32>(Alignment::Right) << flags::ALIGN_SHIFT);
    }
    // An overflowing length saturates, so it takes the unpadded branch.
    usize len = rest.len();
    Result r;
    if (len >= width) {
        r = write_formatted_parts(&rest);
    } else {
        padding::PostPadding post;
        r = padding::pre(this, static_cast<u16>(width - len), Alignment::Right, &post);
        if (!is_err(r)) r = write_formatted_parts(&rest);
        if (!is_err(r)) r = post.write(this);
    }
    // Reached after failed writes too, so the caller's fill and alignment come back.
    options = saved;
    return r;
}

}  // namespace zel::fmt
