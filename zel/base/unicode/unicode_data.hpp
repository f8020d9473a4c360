// The character database: which code points have a property and what they
// map to in lower, upper, title and fold case. The tables (tables.cpp) are
// generated from the Unicode Character Database by
// tools/gen_unicode_tables.py; the lookups over them are in
// unicode_data.cpp. Every lookup is a pure function of the code point: no
// allocation, no locks, no failure. Callers decide ASCII themselves where a
// lookup says so.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::unicode::unicode_data {

// A property as alternating runs of code points, out first: the run lengths
// are bytes (a slice of a shared array), grouped by the run-start words.
// Bits 0-20 of a word are the code point where its group ends (exclusive),
// bits 21-31 the index of the group's first run.
struct SkipTable {
    const u32* short_offset_runs;
    usize runs_len;
    const u8* offsets;
    usize offsets_len;
};

// The skip search over a table (not exported: the properties below are).
bool skip_search(const SkipTable& t, char32_t c);

#define ZEL_UNICODE_SKIP_PROPERTY(name, link)            \
    namespace name {                                     \
    extern const SkipTable TABLE;                        \
    ZEL_API bool lookup_slow(char32_t c) ZEL_LINK(link); \
    }

ZEL_UNICODE_SKIP_PROPERTY(alphabetic, "_ZN3zel7unicode12unicode_data10alphabetic11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(cn_planes_0_3, "_ZN3zel7unicode12unicode_data13cn_planes_0_311lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(case_ignorable, "_ZN3zel7unicode12unicode_data14case_ignorable11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(grapheme_extend, "_ZN3zel7unicode12unicode_data15grapheme_extend11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(n, "_ZN3zel7unicode12unicode_data1n11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(default_ignorable_code_point,
                          "_ZN3zel7unicode12unicode_data28default_ignorable_code_point11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(cf, "_ZN3zel7unicode12unicode_data2cf11lookup_slowE")
ZEL_UNICODE_SKIP_PROPERTY(lt, "_ZN3zel7unicode12unicode_data2lt11lookup_slowE")

#undef ZEL_UNICODE_SKIP_PROPERTY

// Lowercase and uppercase as bitsets: a byte per 1024-code-point chunk picks
// a row of 16 word indices; an index below the canonical length picks a
// stored word, one above it a (canonical index, operation) pair: bit 6 of
// the operation inverts the word, bit 7 shifts it right by the low six bits
// instead of rotating it left.
namespace lowercase {
ZEL_API extern const u8 BITSET_CHUNKS_MAP[];
ZEL_API extern const u8 BITSET_INDEX_CHUNKS[][16];
ZEL_API extern const u64 BITSET_CANONICAL[];
ZEL_API extern const u8 BITSET_MAPPING[][2];
// False below U+00AA: ASCII is the caller's.
ZEL_API bool lookup(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data9lowercase6lookupE");
}  // namespace lowercase

namespace uppercase {
ZEL_API extern const u8 BITSET_CHUNKS_MAP[];
ZEL_API extern const u8 BITSET_INDEX_CHUNKS[][16];
ZEL_API extern const u64 BITSET_CANONICAL[];
ZEL_API extern const u8 BITSET_MAPPING[][2];
// False below U+00C0: ASCII is the caller's.
ZEL_API bool lookup(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data9uppercase6lookupE");
}  // namespace uppercase

// The sizes of the bitset tables, written beside them.
struct BitsetShape {
    usize chunks;
    usize rows;
    usize canonical;
    usize mapping;
};
namespace lowercase {
extern const BitsetShape SHAPE;
}
namespace uppercase {
extern const BitsetShape SHAPE;
}

namespace white_space {
// Bit 0 of entry c: U+00c (c >= 0x80); bit 1: U+20c.
ZEL_API extern const u8 WHITESPACE_MAP[256];
// White space outside ASCII (false for every ASCII code point).
ZEL_API bool lookup(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data11white_space6lookupE");
}  // namespace white_space

namespace conversions {

// One to three code points; unused positions are 0.
struct CaseMapping {
    char32_t chars[3];
};

// Plane records: ranges map start..start+extra to themselves plus delta
// (mod 2^16, within the plane; with `alternating` only every other one),
// singles and wides map one code point to up to three.
struct RangeEntry {
    u16 start;
    u8 extra;
    u8 alternating;
    u16 delta;
};
static_assert(sizeof(RangeEntry) == 6);
struct SingleEntry {
    u16 key;
    u16 out[3];
};
static_assert(sizeof(SingleEntry) == 8);
struct WideEntry {
    u16 key;
    u32 out[3];
};
static_assert(sizeof(WideEntry) == 16);
struct PlaneTable {
    const RangeEntry* ranges;
    usize ranges_len;
    const SingleEntry* singles;
    usize singles_len;
    const WideEntry* wides;
    usize wides_len;
};
struct CaseTable {
    PlaneTable planes[2];
};

extern const CaseTable LOWER_TABLE;
extern const CaseTable UPPER_TABLE;
extern const CaseTable TITLE_TABLE;
extern const CaseTable FOLD_TABLE;

// Lower and upper case over planes 0 and 1 as a two-stage index beside the
// tables, so that the whole-text conversions pay two reads per character
// instead of binary searches (the exported mappings below search the tables):
// blocks[c / 64] picks a row, whose entry c % 64 names a delta in `deltas`
// (entry 0: unchanged) or is INDEX_SLOW for a result of several code points,
// which the tables answer. Code points from U+20000 up never map.
struct CaseIndex {
    const u8* blocks;
    const u8 (*rows)[64];
    const i32* deltas;
};
constexpr u8 INDEX_SLOW = 255;
extern const CaseIndex LOWER_INDEX;
extern const CaseIndex UPPER_INDEX;

inline u8 index_entry(const CaseIndex& x, char32_t c) {
    u32 v = static_cast<u32>(c);
    return v < 0x20000 ? x.rows[x.blocks[v >> 6]][v & 63] : 0;
}

// The mapping of c in table, or chars[0] == 0xFFFFFFFF when it has none.
ZEL_API CaseMapping lookup(const CaseTable* table, char32_t c)
    ZEL_LINK("_ZN3zel7unicode12unicode_data11conversions6lookupE");
// The full mappings; a code point without one maps to itself.
ZEL_API CaseMapping to_lower(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data11conversions8to_lowerE");
ZEL_API CaseMapping to_upper(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data11conversions8to_upperE");
ZEL_API CaseMapping to_title(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data11conversions8to_titleE");
ZEL_API CaseMapping to_casefold(char32_t c) ZEL_LINK("_ZN3zel7unicode12unicode_data11conversions11to_casefoldE");

}  // namespace conversions

}  // namespace zel::unicode::unicode_data

namespace zel::char_ {
// Whether c is assigned (has a general category other than Cn).
ZEL_API bool is_assigned(char32_t c) ZEL_LINK("_ZN3zel4char11is_assignedE");
}  // namespace zel::char_
