#include "zel/base/str/validations.hpp"

namespace zel::str::converts {

namespace {

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

// Sixteen bytes as one vector of the compiler's generic vector extension:
// the same source becomes SSE2 on x86_64 and NEON on AArch64.
typedef u8 Bytes16 __attribute__((vector_size(16)));

inline Bytes16 load16(const u8* p) {
    Bytes16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

inline bool any_lane(Bytes16 v) {
    u64 w[2];
    __builtin_memcpy(w, &v, 16);
    return (w[0] | w[1]) != 0;
}

inline bool any_non_ascii(Bytes16 v) {
    u64 w[2];
    __builtin_memcpy(w, &v, 16);
    return ((w[0] | w[1]) & NONASCII_MASK) != 0;
}

// The lanes of the 16 bytes at p that break the sequence rules, given the
// three bytes before p: a continuation byte where none is due or a missing
// one where one is due, a byte that can never occur (C0, C1, F5-FF), or a
// second byte outside the narrower ranges after E0, ED, F0 and F4. Together
// these are exactly the rules of the per-sequence checks, so a block without
// such lanes is valid as far as its sequences lie inside it.
inline Bytes16 block_errors(const u8* p) {
    Bytes16 x = load16(p), p1 = load16(p - 1), p2 = load16(p - 2), p3 = load16(p - 3);
    Bytes16 is_cont = (Bytes16)((x & 0xC0) == 0x80);
    Bytes16 due = (Bytes16)((p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0));
    Bytes16 bad = is_cont ^ due;
    bad |= (Bytes16)(((Bytes16)(x - 0xC0) < 2) | (x >= 0xF5));
    bad |= (Bytes16)(((p1 == 0xE0) & (x < 0xA0)) | ((p1 == 0xED) & (x > 0x9F)));
    bad |= (Bytes16)(((p1 == 0xF0) & (x < 0x90)) | ((p1 == 0xF4) & (x > 0x8F)));
    return bad;
}

// Where the per-sequence checks resume after blocks accepted up to j: the
// start of a sequence that began before j and is not complete before it,
// otherwise j itself.
inline usize resume_point(const u8* p, usize j) {
    for (usize d = 1; d <= 3; ++d)
        if (p[j - d] >= 0xC0 && validations::utf8_char_width(p[j - d]) > d) return j - d;
    return j;
}

inline Result<Str, Utf8Error> fail(usize at, u8 invalid_len) {
    Utf8Error e{at, invalid_len == 0 ? Option<u8>() : Option<u8>(invalid_len)};
    return Result<Str, Utf8Error>::err(e);
}

}  // namespace

// One forward pass. ASCII runs that start on an 8-byte boundary are skipped
// two words at a time; other text is checked in vector blocks of 16 bytes;
// the start, the last 64 bytes and any block with an error go through the
// per-sequence table checks, which give the exact error.
Result<Str, Utf8Error> from_utf8(Bytes v) {
    const u8* p = v.ptr;
    const usize n = v.len;
    // Offsets i with (i + align) % 8 == 0 are the 8-byte-aligned addresses.
    const usize align = reinterpret_cast<usize>(p) & 7;
    // The last offset from which two whole words remain.
    const usize block_end = n >= 16 ? n - 16 + 1 : 0;
    usize i = 0;
    usize checked_by_sequence = 0;  // the vector blocks resume from here on
    while (i < n) {
        u8 first = p[i];
        if (first < 0x80) {
            if (((i + align) & 7) == 0) {
                // Two 16-byte steps per round; a round that finds a
                // non-ASCII byte still takes its first step when that one
                // is clean.
                while (n - i >= 32) {
                    u64 a = load_word(p + i) | load_word(p + i + 8);
                    u64 b = load_word(p + i + 16) | load_word(p + i + 24);
                    if ((a | b) & NONASCII_MASK) {
                        if (!(a & NONASCII_MASK)) i += 16;
                        break;
                    }
                    i += 32;
                }
                if (i < block_end && !((load_word(p + i) | load_word(p + i + 8)) & NONASCII_MASK)) i += 16;
                while (i < n && p[i] < 0x80) ++i;
            } else {
                ++i;
            }
            continue;
        }
        // Text that is not ASCII: 64 bytes per step as four vector blocks,
        // as long as they hold no error and are not all ASCII. The bytes
        // before a block are read as its context, hence i >= 3. A failed
        // group is left to the per-sequence checks, which find the exact
        // error in it.
        if (i >= 3 && i >= checked_by_sequence && n - i >= 64) {
            usize j = i;
            bool failed = false;
            while (n - j >= 64) {
                const u8* q = p + j;
                if (!any_non_ascii(load16(q) | load16(q + 16) | load16(q + 32) | load16(q + 48))) break;
                if (any_lane(block_errors(q) | block_errors(q + 16) | block_errors(q + 32) | block_errors(q + 48))) {
                    failed = true;
                    break;
                }
                j += 64;
            }
            if (failed) checked_by_sequence = j + 64;
            i = resume_point(p, j);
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
