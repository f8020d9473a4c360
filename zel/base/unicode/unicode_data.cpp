// The lookups over the generated tables (tables.cpp).
#include "zel/base/unicode/unicode_data.hpp"

#include "zel/base/panicking.hpp"

namespace zel::unicode::unicode_data {

namespace {

// The sum of 16 run lengths: two bytes per lane before the last add, which
// the largest sum (16 * 255) fits.
inline u32 sum16(const u8* p) {
    u64 a, b;
    __builtin_memcpy(&a, p, 8);
    __builtin_memcpy(&b, p + 8, 8);
    constexpr u64 LOW_BYTES = 0x00FF00FF00FF00FFull;
    u64 lanes = (a & LOW_BYTES) + ((a >> 8) & LOW_BYTES) + (b & LOW_BYTES) + ((b >> 8) & LOW_BYTES);
    return static_cast<u32>((lanes * 0x0001000100010001ull) >> 48);
}

}  // namespace

bool skip_search(const SkipTable& t, char32_t c) {
    // The group of c: the number of groups that end at or before it. The
    // words compare by their ends once the index bits are shifted out.
    u32 needle = static_cast<u32>(c) << 11;
    const u32* runs = t.short_offset_runs;
    usize lo = 0, hi = t.runs_len;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if ((runs[mid] << 11) <= needle) lo = mid + 1;
        else hi = mid;
    }
    usize j = lo;
    usize first = runs[j] >> 21;
    usize end = j + 1 < t.runs_len ? runs[j + 1] >> 21 : t.offsets_len;
    u32 base = j > 0 ? runs[j - 1] & 0x1FFFFF : 0;
    u32 rel = static_cast<u32>(c) - base;
    // The group's last run reaches its end and is never summed. The groups
    // of the BMP's scripts hold up to hundreds of runs: they are walked 16
    // runs at a time while c lies beyond them, then one by one.
    const u8* offsets = t.offsets;
    usize last = end - 1;
    u32 sum = 0;
    usize i = first;
    while (i + 16 <= last) {
        u32 s = sum16(offsets + i);
        if (sum + s > rel) break;
        sum += s;
        i += 16;
    }
    for (; i < last; ++i) {
        sum += offsets[i];
        if (sum > rel) return (i & 1) == 1;
    }
    return (last & 1) == 1;
}

#define ZEL_UNICODE_SKIP_LOOKUP(name) \
    bool name::lookup_slow(char32_t c) { return skip_search(name::TABLE, c); }
ZEL_UNICODE_SKIP_LOOKUP(alphabetic)
ZEL_UNICODE_SKIP_LOOKUP(cn_planes_0_3)
ZEL_UNICODE_SKIP_LOOKUP(case_ignorable)
ZEL_UNICODE_SKIP_LOOKUP(grapheme_extend)
ZEL_UNICODE_SKIP_LOOKUP(n)
ZEL_UNICODE_SKIP_LOOKUP(default_ignorable_code_point)
ZEL_UNICODE_SKIP_LOOKUP(cf)
ZEL_UNICODE_SKIP_LOOKUP(lt)
#undef ZEL_UNICODE_SKIP_LOOKUP

namespace {

bool bitset_search(char32_t c, char32_t low, const BitsetShape& shape, const u8* chunks_map,
                   const u8 (*index_chunks)[16], const u64* canonical, const u8 (*mapping)[2]) {
    u32 v = static_cast<u32>(c);
    if (v < low || v >= shape.chunks * 1024) return false;
    usize row = chunks_map[v >> 10];
    usize idx = index_chunks[row][(v >> 6) & 15];
    u64 word;
    if (idx < shape.canonical) {
        word = canonical[idx];
    } else {
        usize pair = idx - shape.canonical;
        if (pair >= shape.mapping) panicking::panic_bounds_check(pair, shape.mapping, ZEL_HERE());
        word = canonical[mapping[pair][0]];
        u8 op = mapping[pair][1];
        if (op & 0x40) word = ~word;
        unsigned n = op & 0x3F;
        if (op & 0x80) word >>= n;
        else if (n != 0) word = (word << n) | (word >> (64 - n));
    }
    return (word >> (v & 63)) & 1;
}

}  // namespace

bool lowercase::lookup(char32_t c) {
    return bitset_search(c, 0xAA, SHAPE, BITSET_CHUNKS_MAP, BITSET_INDEX_CHUNKS, BITSET_CANONICAL, BITSET_MAPPING);
}

bool uppercase::lookup(char32_t c) {
    return bitset_search(c, 0xC0, SHAPE, BITSET_CHUNKS_MAP, BITSET_INDEX_CHUNKS, BITSET_CANONICAL, BITSET_MAPPING);
}

bool white_space::lookup(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 256) return WHITESPACE_MAP[v] & 1;
    if (v < 0x2000) return v == 0x1680;
    if ((v >> 8) == 0x20) return (WHITESPACE_MAP[v & 0xFF] >> 1) & 1;
    return v == 0x3000;
}

namespace conversions {

namespace {

constexpr char32_t NONE = 0xFFFFFFFF;

constexpr CaseMapping one(char32_t c) { return CaseMapping{{c, 0, 0}}; }

}  // namespace

CaseMapping lookup(const CaseTable* table, char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v >= 0x20000) return one(NONE);
    const PlaneTable& p = table->planes[v >> 16];
    u32 plane = v & 0x10000;
    u16 key = static_cast<u16>(v);
    // The last range that starts at or before the key.
    usize lo = 0, hi = p.ranges_len;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (p.ranges[mid].start <= key) lo = mid + 1;
        else hi = mid;
    }
    if (lo > 0) {
        const RangeEntry& r = p.ranges[lo - 1];
        if (key <= r.start + r.extra && (!r.alternating || ((key ^ r.start) & 1) == 0))
            return one(plane + static_cast<u16>(key + r.delta));
    }
    lo = 0;
    hi = p.singles_len;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        u16 k = p.singles[mid].key;
        if (k == key) {
            const u16* o = p.singles[mid].out;
            return CaseMapping{{plane + o[0], o[1] ? plane + o[1] : 0, o[2] ? plane + o[2] : 0}};
        }
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    for (usize i = 0; i < p.wides_len; ++i) {
        if (p.wides[i].key == key) return CaseMapping{{p.wides[i].out[0], p.wides[i].out[1], p.wides[i].out[2]}};
    }
    return one(NONE);
}

namespace {

CaseMapping table_or_self(const CaseTable* table, char32_t c) {
    CaseMapping m = lookup(table, c);
    return m.chars[0] == NONE ? one(c) : m;
}

// Upper case without the Latin-1 fast path. The exported mappings search
// the tables themselves; only the whole-text conversions read the index.
CaseMapping upper_high(char32_t c) { return table_or_self(&UPPER_TABLE, c); }

char32_t lower_one(char32_t c) { return to_lower(c).chars[0]; }

}  // namespace

CaseMapping to_lower(char32_t c) {
    if (c < 192) return one(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    if (c < 256) return one(c <= 222 && c != 215 ? c + 32 : c);
    return table_or_self(&LOWER_TABLE, c);
}

CaseMapping to_upper(char32_t c) {
    if (c <= 180) return one(c >= 'a' && c <= 'z' ? c & ~char32_t(0x20) : c);
    if (c < 256) {
        if (c == 181) return one(0x39C);
        if (c == 223) return CaseMapping{{'S', 'S', 0}};
        if (c == 255) return one(0x178);
        return one(c >= 224 && c != 247 ? c - 32 : c);
    }
    return upper_high(c);
}

CaseMapping to_title(char32_t c) {
    if (c <= 180) return one(c >= 'a' && c <= 'z' ? c & ~char32_t(0x20) : c);
    CaseMapping m = lookup(&TITLE_TABLE, c);
    if (m.chars[0] != NONE) return m;
    return table_or_self(&UPPER_TABLE, c);
}

CaseMapping to_casefold(char32_t c) {
    if (c <= 180) return one(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    CaseMapping m = lookup(&FOLD_TABLE, c);
    if (m.chars[0] != NONE) return m;
    // Otherwise the lower case of the upper case, one code point each.
    CaseMapping u = c < 256 ? to_upper(c) : upper_high(c);
    for (char32_t& x : u.chars) {
        if (x != 0) x = lower_one(x);
    }
    return u;
}

}  // namespace conversions

}  // namespace zel::unicode::unicode_data

namespace zel::char_ {

bool is_assigned(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v <= 0x377) return true;
    if (v >= 0x3FFFE) {
        return (v >= 0xF0000 && v <= 0xFFFFD) || (v >= 0x100000 && v <= 0x10FFFD) || v == 0xE0001 ||
               (v >= 0xE0020 && v <= 0xE007F) || (v >= 0xE0100 && v <= 0xE01EF);
    }
    return !unicode::unicode_data::cn_planes_0_3::lookup_slow(c);
}

}  // namespace zel::char_
