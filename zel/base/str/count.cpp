/*
 * Counts the characters of a UTF-8 string as its bytes that are not continuation bytes, eight at a
 * time. The bytes before the first aligned word and after the last go to char_count_general_case;
 * the words between add up in byte lanes, folded into the total once per chunk.
 */
#include "zel/base/str/count.hpp"

namespace zel::str::count {

namespace {

constexpr u64 LSB = 0x0101010101010101ull;
constexpr usize UNROLL = 4;
constexpr usize CHUNK = 192;  // words per fold: keeps every byte lane below 256

// One 1 in each byte lane whose byte is not a continuation byte.
inline u64 non_continuation_lanes(u64 w) { return ((~w >> 7) | (w >> 6)) & LSB; }

// Neighbouring lanes pair into four 16-bit sums, which the multiplication gathers in the top 16
// bits; the most, 8 * 192 = 1536, fits.
inline usize sum_lanes(u64 acc) {
    u64 pairs = (acc & 0x00FF00FF00FF00FFull) + ((acc >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<usize>((pairs * 0x0001000100010001ull) >> 48);
}

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

}  // namespace

usize do_count_chars(Str s) {
    const u8* p = s.bytes();
    usize n = s.len;
    // Bytes up to the next multiple of 8: low address bits of 5 give 3, and 0 gives 0 through the
    // outer mask.
    usize head = (8 - (reinterpret_cast<usize>(p) & 7)) & 7;
    // Testing head > n first keeps n - head from wrapping.
    if (head > n || (n - head) / 8 == 0) return char_count_general_case(p, n);
    usize words = (n - head) / 8;
    usize tail = (n - head) % 8;
    usize total = char_count_general_case(p, head) + char_count_general_case(p + head + words * 8, tail);
    const u8* body = p + head;
    while (words > 0) {
        usize chunk = words < CHUNK ? words : CHUNK;
        usize groups = chunk / UNROLL;
        u64 acc = 0;
        for (usize g = 0; g < groups; ++g) {
            const u8* q = body + g * UNROLL * 8;
            acc += non_continuation_lanes(load_word(q));
            acc += non_continuation_lanes(load_word(q + 8));
            acc += non_continuation_lanes(load_word(q + 16));
            acc += non_continuation_lanes(load_word(q + 24));
        }
        total += sum_lanes(acc);
        // Words of the chunk that do not fill a group of four.
        usize rest = chunk % UNROLL;
        // Only the last chunk gets here, as CHUNK is a multiple of UNROLL.
        if (rest != 0) {
            u64 racc = 0;
            const u8* q = body + groups * UNROLL * 8;
            for (usize i = 0; i < rest; ++i) racc += non_continuation_lanes(load_word(q + i * 8));
            total += sum_lanes(racc);
        }
        body += chunk * 8;
        words -= chunk;
    }
    return total;
}

}  // namespace zel::str::count
