// The LSDA reader and the personality's decision table on hand-made data.
// The library's unwind sources are compiled into this program: their
// symbols are hidden inside libzel.so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "zel/unwind/dwarf/eh.hpp"
#include "zel/unwind/exception.hpp"
#include "zel/unwind/gcc.hpp"

using namespace zel;
using namespace zel::sys::personality::dwarf;
using namespace zel::sys::personality::dwarf::eh;
using zel::panic_unwind::imp::Exception;

extern "C" const u8 leb_uleb_cases[];
extern "C" const u8 leb_sleb_cases[];

namespace {

// ---------------------------------------------------------------- LEB128

u64 load_u64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Walks a list of the assembler's encodings: a value, then its encoding.
// Each decoded number must equal the value and end exactly where the next
// case starts.
TEST(Leb128, MatchesAssemblerEncodings) {
    for (bool is_signed : {false, true}) {
        const u8* p = is_signed ? leb_sleb_cases : leb_uleb_cases;
        u64 count = load_u64(p);
        p += 8;
        ASSERT_EQ(count, 16u);
        for (u64 i = 0; i < count; ++i) {
            u64 want = load_u64(p);
            DwarfReader r{p + 8};
            u64 got = is_signed ? static_cast<u64>(r.read_sleb128()) : r.read_uleb128();
            EXPECT_EQ(got, want) << (is_signed ? "sleb" : "uleb") << " case " << i;
            p = r.ptr;
        }
    }
}

// Encodings an assembler does not produce.
TEST(Leb128, LongAndOverlongEncodings) {
    struct Case {
        std::vector<u8> bytes;
        u64 uleb;
        i64 sleb;
    };
    const Case cases[] = {
        // Redundant continuation bytes do not change the value.
        {{0x80, 0x80, 0x80, 0x00}, 0, 0},
        {{0xff, 0x80, 0x80, 0x80, 0x00}, 0x7f, 0x7f},
        {{0xff, 0xff, 0xff, 0x7f}, 0x0fffffff, -1},
        // Ten bytes: bit 63 comes from the last group; no sign extension once
        // 64 bits were read.
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         0x8000000000000001,
         static_cast<i64>(0x8000000000000001)},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ~u64{0}, -1},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0},
        // Nine bytes, 63 bits read: bit 6 of the last byte still extends.
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40},
         0x4000000000000000,
         static_cast<i64>(0xc000000000000000)},
        // Eleven bytes: the shift wraps to 6 for the last group.
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0x40, 0x40},
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, 0x81, 0x81},
        // Sign extension from a short encoding.
        {{0x40}, 0x40, -64},
        {{0xc0, 0x00}, 0x40, 0x40},
        {{0x80, 0x7f}, 0x3f80, -128},
    };
    for (const Case& c : cases) {
        DwarfReader u{c.bytes.data()};
        EXPECT_EQ(u.read_uleb128(), c.uleb) << testing::PrintToString(c.bytes);
        EXPECT_EQ(u.ptr, c.bytes.data() + c.bytes.size());
        DwarfReader s{c.bytes.data()};
        EXPECT_EQ(s.read_sleb128(), c.sleb) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s.ptr, c.bytes.data() + c.bytes.size());
    }
}

// ---------------------------------------------------------------- encoded offsets

TEST(EncodedOffset, EveryFormat) {
    struct Case {
        u8 encoding;
        std::vector<u8> bytes;
        bool ok;
        u64 value;  // meaningful when ok; all bytes are consumed then
    };
    const std::vector<u8> eight = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0xf1};
    const Case cases[] = {
        {0x00, eight, true, 0xf122334455667788},
        {0x01, {0xe5, 0x8e, 0x26}, true, 624485},
        {0x02, {0x34, 0xf2}, true, 0xf234},
        {0x03, {0x78, 0x56, 0x34, 0xf2}, true, 0xf2345678},
        {0x04, eight, true, 0xf122334455667788},
        {0x09, {0xc0, 0xbb, 0x78}, true, static_cast<u64>(-123456)},
        {0x0A, {0x34, 0xf2}, true, static_cast<u64>(i64{static_cast<i16>(0xf234)})},
        {0x0A, {0x34, 0x72}, true, 0x7234},
        {0x0B, {0x78, 0x56, 0x34, 0xf2}, true, static_cast<u64>(i64{static_cast<i32>(0xf2345678)})},
        {0x0B, {0x78, 0x56, 0x34, 0x72}, true, 0x72345678},
        {0x0C, eight, true, 0xf122334455667788},
        // Not value formats, or not plain offsets.
        {0x05, eight, false, 0},
        {0x06, eight, false, 0},
        {0x07, eight, false, 0},
        {0x08, eight, false, 0},
        {0x0D, eight, false, 0},
        {0x0E, eight, false, 0},
        {0x0F, eight, false, 0},
        {0x10, eight, false, 0},
        {0x1B, eight, false, 0},
        {0x81, eight, false, 0},
        {0x50, eight, false, 0},
        {0xFF, eight, false, 0},
    };
    for (const Case& c : cases) {
        // At an odd address: the formats need no alignment.
        std::vector<u8> buf(1 + c.bytes.size());
        std::memcpy(buf.data() + 1, c.bytes.data(), c.bytes.size());
        DwarfReader r{buf.data() + 1};
        auto got = read_encoded_offset(r, c.encoding);
        SCOPED_TRACE(testing::Message() << "encoding 0x" << std::hex << int(c.encoding));
        ASSERT_EQ(got.is_ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got.value(), c.value);
            EXPECT_EQ(r.ptr, buf.data() + buf.size());
        }
    }
}

// ---------------------------------------------------------------- encoded pointers

TEST(EncodedPointer, Applications) {
    u64 target = 0x1122334455667788;  // what the indirect cases load, near buf
    alignas(8) u8 buf[40] = {};
    auto put = [&](usize at, auto v) { std::memcpy(buf + at, &v, sizeof v); };
    const usize here = reinterpret_cast<usize>(buf + 3);  // values start at buf + 3

    struct Case {
        const char* name;
        u8 encoding;
        EHContext context;
        std::function<void()> fill;  // writes the value at buf + 3
        bool ok;
        usize value;
        usize consumed;  // from buf + 3, including alignment padding
    };
    const EHContext none{0, false, 0, 0, 0};
    const EHContext bases{0, false, 0x4000, 0x10000, 0x20000};
    const Case cases[] = {
        {"absolute", 0x00, none, [&] { put(3, u64{0xabcdef0123}); }, true, 0xabcdef0123, 8},
        {"absolute with a format", 0x03, none, [&] { put(3, u32{5}); }, false, 0, 0},
        {"pc-relative sdata4", 0x1B, none, [&] { put(3, i32{-3}); }, true, here - 3, 4},
        {"pc-relative udata2", 0x12, none, [&] { put(3, u16{0x100}); }, true, here + 0x100, 2},
        {"pc-relative uleb128", 0x11, none,
         [&] {
             buf[3] = 0x81;
             buf[4] = 0x01;
         },
         true, here + 129, 2},
        {"text-relative", 0x23, bases, [&] { put(3, u32{0x44}); }, true, 0x10044, 4},
        {"text-relative without base", 0x20, none, [&] { put(3, u64{0x777}); }, true, 0x777, 8},
        {"text-relative without base, format", 0x23, none, [&] { put(3, u32{0x44}); }, false, 0, 0},
        {"data-relative", 0x3B, bases, [&] { put(3, i32{-0x10}); }, true, 0x20000 - 0x10, 4},
        {"data-relative without base", 0x30, none, [&] { put(3, u64{0x888}); }, true, 0x888, 8},
        {"data-relative without base, format", 0x3B, none, [&] { put(3, i32{1}); }, false, 0, 0},
        {"function-relative", 0x4C, bases, [&] { put(3, i64{0x30}); }, true, 0x4030, 8},
        {"function-relative without start", 0x4C, none, [&] { put(3, i64{0x30}); }, false, 0, 0},
        // buf + 3 rounds up to buf + 8.
        {"aligned", 0x50, none, [&] { put(8, u64{0x5050505050}); }, true, 0x5050505050, 5 + 8},
        {"aligned with a format", 0x53, none, [&] { put(8, u32{1}); }, false, 0, 0},
        {"application 6", 0x60, none, [&] { put(3, u64{1}); }, false, 0, 0},
        {"application 7", 0x7B, bases, [&] { put(3, u32{1}); }, false, 0, 0},
        {"omit", 0xFF, bases, [&] {}, false, 0, 0},
        {"indirect absolute", 0x80, none, [&] { put(3, reinterpret_cast<u64>(&target)); }, true, target, 8},
        {"indirect pc-relative sdata4", 0x9B, none,
         [&] { put(3, static_cast<i32>(reinterpret_cast<usize>(&target) - here)); }, true, target, 4},
        {"indirect data-relative", 0xB3, EHContext{0, false, 0, 0, reinterpret_cast<usize>(&target) - 0x20},
         [&] { put(3, u32{0x20}); }, true, target, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(buf, 0, sizeof buf);
        c.fill();
        DwarfReader r{buf + 3};
        auto got = read_encoded_pointer(r, c.context, c.encoding);
        ASSERT_EQ(got.is_ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got.value(), c.value);
            EXPECT_EQ(r.ptr, buf + 3 + c.consumed);
        }
    }
}

// ---------------------------------------------------------------- LSDA builder

struct Lsda {
    std::vector<u8> b;
    void byte(u8 v) { b.push_back(v); }
    void uleb(u64 v) {
        do {
            u8 x = v & 0x7f;
            v >>= 7;
            b.push_back(v ? x | 0x80 : x);
        } while (v);
    }
    void sleb(i64 v) {
        for (;;) {
            u8 x = v & 0x7f;
            v >>= 7;
            bool done = (v == 0 && !(x & 0x40)) || (v == -1 && (x & 0x40));
            b.push_back(done ? x : x | 0x80);
            if (done) return;
        }
    }
    template <typename T> void fixed(T v) {
        u8 tmp[sizeof v];
        std::memcpy(tmp, &v, sizeof v);
        b.insert(b.end(), tmp, tmp + sizeof v);
    }
    // A value in one of the plain formats of the call-site table.
    void encoded(u8 encoding, u64 v) {
        switch (encoding & 0x0F) {
            case 0x01: uleb(v); break;
            case 0x02: fixed(static_cast<u16>(v)); break;
            case 0x03: fixed(static_cast<u32>(v)); break;
            case 0x09: sleb(static_cast<i64>(v)); break;
            case 0x0A: fixed(static_cast<i16>(v)); break;
            case 0x0B: fixed(static_cast<i32>(v)); break;
            default: fixed(v); break;  // 0x00, 0x04, 0x0C and the invalid ones
        }
    }
};

struct CallSite {
    u64 start, len, lpad, action;
};

struct Shape {
    u8 lpstart_encoding = 0xFF;  // 0xFF, or 0x1B with lpstart_target, or anything else
    usize lpstart_target = 0;
    bool type_table = false;
    u8 cs_encoding = 0x01;
};

// Action table shared by the tables below; the call-site action is the
// record's offset plus one.
//   offset 0: filter 0, next 0    -> cleanup
//   offset 2: filter 1, next 0    -> catch
//   offset 4: filter -1, next 0   -> filter
//   offset 6: filter -1, next -3  -> a chain: catch whatever the filter
//   offset 8: filter 0, next 1    -> a chain: catch
//   offset 10: filter 2, next 0   -> catch
std::vector<u8> build(const Shape& s, const std::vector<CallSite>& sites) {
    Lsda l;
    l.byte(s.lpstart_encoding);
    usize lpstart_at = 0;
    if (s.lpstart_encoding != 0xFF) {
        lpstart_at = l.b.size();
        l.fixed(u64{0});  // patched below for 0x1B; an 8-byte base otherwise
    }
    if (s.type_table) {
        l.byte(0x9B);
        l.uleb(300);  // two bytes: not used, must be skipped whole
    } else {
        l.byte(0xFF);
    }
    l.byte(s.cs_encoding);
    Lsda cs;
    for (const CallSite& c : sites) {
        cs.encoded(s.cs_encoding, c.start);
        cs.encoded(s.cs_encoding, c.len);
        cs.encoded(s.cs_encoding, c.lpad);
        cs.uleb(c.action);
    }
    l.uleb(cs.b.size());
    l.b.insert(l.b.end(), cs.b.begin(), cs.b.end());
    for (i64 v : {0, 0, 1, 0, -1, 0, -1, -3, 0, 1, 2, 0}) l.sleb(v);
    if (s.lpstart_encoding == 0x1B) {
        // Shrink to 4 bytes, relative to the position of the value itself.
        l.b.erase(l.b.begin() + lpstart_at + 4, l.b.begin() + lpstart_at + 8);
    }
    return l.b;
}

void patch_pcrel(std::vector<u8>& lsda, usize target) {
    i32 v = static_cast<i32>(target - reinterpret_cast<usize>(lsda.data() + 1));
    std::memcpy(lsda.data() + 1, &v, 4);
}

constexpr usize F = 0x100000;  // function start in the fake contexts

const std::vector<CallSite> SITES = {
    {0x10, 0x10, 0x100, 0},  // cleanup, no action record
    {0x20, 0x10, 0, 0},      // no landing pad
    {0x30, 0x08, 0x140, 1},  // filter 0, next 0
    {0x38, 0x08, 0x150, 3},  // filter 1
    {0x40, 0x10, 0x160, 5},  // filter -1
    {0x50, 0x10, 0x170, 7},  // filter -1 with a next record
    {0x60, 0x10, 0x180, 9},  // filter 0 with a next record
    {0x70, 0x10, 0, 11},     // no landing pad wins over the action
    // 0x80..0x90 not covered
    {0x90, 0x10, 0x1a0, 11},  // filter 2
};

struct Lookup {
    usize ip;
    bool before;
    LsdaActionKind kind;
    usize lpad;  // relative to the landing-pad base
};

const Lookup LOOKUPS[] = {
    {F + 0x0f, true, LsdaActionKind::Terminate, 0},  // before the first record
    {F + 0x10, true, LsdaActionKind::Cleanup, 0x100},
    {F + 0x10, false, LsdaActionKind::Terminate, 0},  // return address: ip - 1 is outside
    {F + 0x11, false, LsdaActionKind::Cleanup, 0x100},
    {F + 0x20, false, LsdaActionKind::Cleanup, 0x100},  // one past the end still matches
    {F + 0x20, true, LsdaActionKind::None, 0},
    {F + 0x2f, true, LsdaActionKind::None, 0},
    {F + 0x34, false, LsdaActionKind::Cleanup, 0x140},
    {F + 0x38, true, LsdaActionKind::Catch, 0x150},
    {F + 0x40, true, LsdaActionKind::Filter, 0x160},
    {F + 0x50, false, LsdaActionKind::Filter, 0x160},
    {F + 0x55, true, LsdaActionKind::Catch, 0x170},
    {F + 0x6f, true, LsdaActionKind::Catch, 0x180},
    {F + 0x70, true, LsdaActionKind::None, 0},
    {F + 0x85, true, LsdaActionKind::Terminate, 0},  // in the gap
    {F + 0x90, false, LsdaActionKind::Terminate, 0},
    {F + 0x91, false, LsdaActionKind::Catch, 0x1a0},
    {F + 0xa0, false, LsdaActionKind::Catch, 0x1a0},
    {F + 0xa0, true, LsdaActionKind::Terminate, 0},  // after the last record
    {F + 0x1000, true, LsdaActionKind::Terminate, 0},
    {0, false, LsdaActionKind::Terminate, 0},  // ip - 1 wraps to the top
};

void check_lookups(const std::vector<u8>& lsda, usize lpad_base) {
    for (const Lookup& k : LOOKUPS) {
        SCOPED_TRACE(testing::Message() << "ip F+0x" << std::hex << (k.ip - F) << " before " << k.before);
        EHContext ctx{k.ip, k.before, F, 0, 0};
        auto got = find_eh_action(lsda.data(), ctx);
        ASSERT_TRUE(got.is_ok());
        EXPECT_EQ(static_cast<int>(got.value().kind), static_cast<int>(k.kind));
        bool has_pad =
            k.kind == LsdaActionKind::Cleanup || k.kind == LsdaActionKind::Catch || k.kind == LsdaActionKind::Filter;
        if (has_pad) {
            EXPECT_EQ(got.value().lpad, lpad_base + k.lpad);
        }
    }
}

TEST(FindEhAction, CallSiteEncodings) {
    for (u8 enc : {0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x0C, 0x00}) {
        for (bool type_table : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "call-site encoding 0x" << std::hex << int(enc) << " type table " << type_table);
            Shape s;
            s.cs_encoding = enc;
            s.type_table = type_table;
            check_lookups(build(s, SITES), F);
        }
    }
}

TEST(FindEhAction, LandingPadBase) {
    // Function start.
    check_lookups(build(Shape{}, SITES), F);
    // Pc-relative signed 32-bit, relative to where the value sits (one byte
    // into the LSDA), not to the LSDA's start.
    Shape pcrel;
    pcrel.lpstart_encoding = 0x1B;
    auto lsda = build(pcrel, SITES);
    usize base = reinterpret_cast<usize>(lsda.data()) + 0x5000;
    patch_pcrel(lsda, base);
    check_lookups(lsda, base);
    // Absolute 8-byte base.
    Shape abs;
    abs.lpstart_encoding = 0x00;
    auto lsda_abs = build(abs, SITES);
    const u64 abs_base = 0x7700000;
    std::memcpy(lsda_abs.data() + 1, &abs_base, 8);
    check_lookups(lsda_abs, abs_base);
}

TEST(FindEhAction, UnreadableTables) {
    EHContext ctx{F + 0x18, true, F, 0, 0};
    // Call-site encodings with application bits, non-value formats, omit.
    for (u8 enc : {0x1B, 0x11, 0x9B, 0x05, 0x0D, 0xFF}) {
        Shape s;
        s.cs_encoding = enc;
        EXPECT_TRUE(find_eh_action(build(s, SITES).data(), ctx).is_err()) << std::hex << int(enc);
    }
    // A landing-pad base with an invalid encoding.
    Shape bad_base;
    bad_base.lpstart_encoding = 0x60;
    EXPECT_TRUE(find_eh_action(build(bad_base, SITES).data(), ctx).is_err());
    // The failure comes from reading records, so an ip before them fails too.
    Shape s;
    s.cs_encoding = 0x1B;
    EXPECT_TRUE(find_eh_action(build(s, SITES).data(), EHContext{F, true, F, 0, 0}).is_err());
}

TEST(FindEhAction, NoLsdaAndEmptyTable) {
    EHContext ctx{F + 0x18, true, F, 0, 0};
    auto none = find_eh_action(nullptr, ctx);
    ASSERT_TRUE(none.is_ok());
    EXPECT_EQ(static_cast<int>(none.value().kind), static_cast<int>(LsdaActionKind::None));
    // An empty call-site table (what a noexcept function without cleanups
    // gets) covers nothing.
    auto empty = find_eh_action(build(Shape{}, {}).data(), ctx);
    ASSERT_TRUE(empty.is_ok());
    EXPECT_EQ(static_cast<int>(empty.value().kind), static_cast<int>(LsdaActionKind::Terminate));
}

// ---------------------------------------------------------------- decision table

Exception* new_exception(u64 cls, const u8* canary) {
    auto* e = static_cast<Exception*>(std::aligned_alloc(16, sizeof(Exception)));
    std::memset(e, 0, sizeof *e);
    e->header.exception_class = cls;
    e->canary = canary;
    return e;
}

enum Row { NONE, CLEANUP, CATCH, FILTER, TERMINATE, MALFORMED };

// One record at 0x10..0x20 with the action of the row; ip F+0x18 (or F+0x40
// for Terminate).
std::vector<u8> lsda_for(Row r) {
    Shape s;
    switch (r) {
        case NONE: return build(s, {{0x10, 0x10, 0, 0}});
        case CLEANUP: return build(s, {{0x10, 0x10, 0x100, 0}});
        case CATCH: return build(s, {{0x10, 0x10, 0x100, 3}});
        case FILTER: return build(s, {{0x10, 0x10, 0x100, 5}});
        case TERMINATE: return build(s, {{0x10, 0x10, 0x100, 0}});
        case MALFORMED: s.cs_encoding = 0x1B; return build(s, {{0x10, 0x10, 0x100, 0}});
    }
    return {};
}

TEST(Decide, Table) {
    constexpr auto S = _UA_SEARCH_PHASE;
    constexpr auto C = _UA_CLEANUP_PHASE;
    constexpr auto CF = _UA_CLEANUP_PHASE | _UA_FORCE_UNWIND;
    constexpr auto CH = _UA_CLEANUP_PHASE | _UA_HANDLER_FRAME;
    struct Case {
        Row row;
        _Unwind_Action actions;
        _Unwind_Reason_Code reason;
        bool recorded;
    };
    const Case cases[] = {
        {NONE, S, _URC_CONTINUE_UNWIND, false},          {NONE, C, _URC_CONTINUE_UNWIND, false},
        {NONE, CF, _URC_CONTINUE_UNWIND, false},         {CLEANUP, S, _URC_CONTINUE_UNWIND, false},
        {CLEANUP, C, _URC_INSTALL_CONTEXT, false},       {CLEANUP, CF, _URC_INSTALL_CONTEXT, false},
        {CATCH, S, _URC_HANDLER_FOUND, false},           {CATCH, CH, _URC_INSTALL_CONTEXT, false},
        {CATCH, CF, _URC_INSTALL_CONTEXT, false},        {FILTER, S, _URC_HANDLER_FOUND, false},
        {FILTER, CH, _URC_INSTALL_CONTEXT, false},       {FILTER, CF, _URC_CONTINUE_UNWIND, false},
        {TERMINATE, S, _URC_FATAL_PHASE1_ERROR, true},   {TERMINATE, C, _URC_FATAL_PHASE2_ERROR, false},
        {TERMINATE, CF, _URC_FATAL_PHASE2_ERROR, false}, {MALFORMED, S, _URC_FATAL_PHASE1_ERROR, true},
        {MALFORMED, C, _URC_FATAL_PHASE1_ERROR, false},  {MALFORMED, CF, _URC_FATAL_PHASE1_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " actions " << c.actions);
        auto lsda = lsda_for(c.row);
        EHContext ctx{F + (c.row == TERMINATE ? 0x40 : 0x18), false, F, 0, 0};
        Exception* e = new_exception(panic_unwind::imp::EXCEPTION_CLASS, &panic_unwind::imp::RUNTIME_CANARY);
        auto d = sys::personality::gcc::decide(c.actions, &e->header, lsda.data(), ctx);
        EXPECT_EQ(d.reason, c.reason);
        if (d.reason == _URC_INSTALL_CONTEXT) {
            EXPECT_EQ(d.lpad, F + 0x100);
        }
        // Only a catch pad is marked as one: the personality tells a forced
        // unwind arriving there by this.
        EXPECT_EQ(d.catches, d.reason == _URC_INSTALL_CONTEXT && c.row == CATCH);
        EXPECT_EQ(e->search_failed != 0, c.recorded);
        EXPECT_EQ(panic_unwind::imp::raise_failure_code(e),
                  c.recorded ? u32{_URC_FATAL_PHASE1_ERROR} : u32{_URC_END_OF_STACK});
        std::free(e);
    }
}

// Only this runtime's own exceptions are written to: the class says the
// layout is ours, the canary that this copy of the runtime made it.
TEST(Decide, RecordsOnlyOwnExceptions) {
    static const u8 other_canary = 0;
    struct Case {
        const char* name;
        u64 cls;
        const u8* canary;
        bool recorded;
    };
    const Case cases[] = {
        {"own", panic_unwind::imp::EXCEPTION_CLASS, &panic_unwind::imp::RUNTIME_CANARY, true},
        {"other runtime copy", panic_unwind::imp::EXCEPTION_CLASS, &other_canary, false},
        {"C++ exception", 0x474E5543432B2B00, &panic_unwind::imp::RUNTIME_CANARY, false},
    };
    auto lsda = lsda_for(TERMINATE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exception* e = new_exception(c.cls, c.canary);
        auto d = sys::personality::gcc::decide(_UA_SEARCH_PHASE, &e->header, lsda.data(),
                                               EHContext{F + 0x40, false, F, 0, 0});
        EXPECT_EQ(d.reason, _URC_FATAL_PHASE1_ERROR);
        EXPECT_EQ(e->search_failed != 0, c.recorded);
        EXPECT_EQ(panic_unwind::imp::is_own(&e->header), c.recorded);
        // Nothing else in the object changes.
        EXPECT_EQ(e->header.exception_class, c.cls);
        EXPECT_EQ(e->canary, c.canary);
        EXPECT_EQ(e->cause.data, nullptr);
        std::free(e);
    }
}

}  // namespace
