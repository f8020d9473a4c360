#include "zel/base/str/validations.hpp"

namespace zel::str::converts {

namespace {

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

inline Result<Str, Utf8Error> fail(usize at, u8 invalid_len) {
    Utf8Error e{at, invalid_len == 0 ? Option<u8>() : Option<u8>(invalid_len)};
    return Result<Str, Utf8Error>::err(e);
}

}  // namespace

// One forward pass. ASCII runs that start on an 8-byte boundary are skipped
// two words at a time; everything else goes through the per-sequence table
// checks.
Result<Str, Utf8Error> from_utf8(Bytes v) {
    const u8* p = v.ptr;
    const usize n = v.len;
    // Offsets i with (i + align) % 8 == 0 are the 8-byte-aligned addresses.
    const usize align = reinterpret_cast<usize>(p) & 7;
    // The last offset from which two whole words remain.
    const usize block_end = n >= 16 ? n - 16 + 1 : 0;
    usize i = 0;
    while (i < n) {
        u8 first = p[i];
        if (first < 0x80) {
            if (((i + align) & 7) == 0) {
                while (i < block_end) {
                    u64 a = load_word(p + i);
                    u64 b = load_word(p + i + 8);
                    if ((a | b) & NONASCII_MASK) break;
                    i += 16;
                }
                while (i < n && p[i] < 0x80) ++i;
            } else {
                ++i;
            }
            continue;
        }
        // The common valid cases inline; any failure is classified by the
        // shared sequence check, which gives the exact error length.
        usize w = validations::utf8_char_width(first);
        if (w == 2) {
            if (ZEL_LIKELY(i + 1 < n && validations::is_continuation(p[i + 1]))) {
                i += 2;
                continue;
            }
        } else if (w == 3) {
            if (ZEL_LIKELY(i + 2 < n && validations::second_byte_ok(first, p[i + 1]) &&
                           validations::is_continuation(p[i + 2]))) {
                i += 3;
                continue;
            }
        } else if (w == 4) {
            if (ZEL_LIKELY(i + 3 < n && validations::second_byte_ok(first, p[i + 1]) &&
                           validations::is_continuation(p[i + 2]) && validations::is_continuation(p[i + 3]))) {
                i += 4;
                continue;
            }
        }
        validations::SequenceCheck c = validations::check_sequence(p + i, n - i);
        return fail(i, c.bad);
    }
    return Result<Str, Utf8Error>::ok(Str(p, n));
}

}  // namespace zel::str::converts
