// Renderings of the small base types, the error interface's defaults and
// source chain, and the cell panics.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zel/alloc_layer/boxed.hpp"
#include "zel/alloc_layer/collections/vec_deque/index.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/ascii/ascii_char.hpp"
#include "zel/base/cell.hpp"
#include "zel/base/cell/lazy.hpp"
#include "zel/base/error.hpp"
#include "zel/base/ffi/c_void.hpp"
#include "zel/base/ffi/va_list.hpp"
#include "zel/base/field.hpp"
#include "zel/base/marker/variance.hpp"
#include "zel/base/mem/alignment.hpp"
#include "zel/base/mem/type_info.hpp"
#include "zel/base/num/nonzero.hpp"
#include "zel/base/ops/range.hpp"
#include "zel/base/slice/ascii.hpp"
#include "zel/base/slice/get_disjoint_mut.hpp"
#include "zel/base/str/iter.hpp"
#include "zel/base/task/wake.hpp"

using zel::Str;
using zel::u8;
using zel::usize;
using namespace zel::fmt;

namespace {

// Copies by length, not up to a terminator, so the single NUL that Display writes for AsciiChar 0
// compares as one byte and not as an empty string.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// Both sides are owned strings, so the whole table is rendered before check makes its first
// comparison.
struct Case {
    std::string got, want;
};
void check(const std::vector<Case>& cases) {
    // A mismatch does not stop the loop, so one run shows all the wrong rows. The zero-based index
    // identifies the row, because every failure is reported at this same source line.
    for (usize i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// printf as the oracle for hex digits and addresses.
std::string hex128(zel::any::TypeId id) {
    char b[64];
    // Both halves are padded to 16 digits, so a half with leading zeros keeps its place: {1, 0}
    // gives 0x, fifteen zeros, a 1 and sixteen more zeros.
    std::snprintf(b, sizeof b, "0x%016llx%016llx", static_cast<unsigned long long>(id.hi),
                  static_cast<unsigned long long>(id.lo));
    return b;
}
// Meant for non-null pointers: glibc prints a null %p as (nil), not 0x0, which is why the null
// c_void row below spells its text out.
std::string addr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}
// Pretty forms zero-pad addresses to 16 digits.
std::string addr_pretty(const void* p) {
    char b[32];
    // The width of 18 counts the 0x prefix and 16 digits, so 0x1000 becomes 0x0000000000001000.
    // For zero, printf drops the prefix, so this helper too needs a non-null pointer.
    std::snprintf(b, sizeof b, "%#018llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// The pretty form gives a payload its own line, indented by four spaces and followed by a comma.
// None has no payload and stays on one line.
TEST(Renderings, VocabularyTypes) {
    zel::Unit u;
    zel::Option<int> none = zel::None, some = 5;
    zel::Result<int, bool> ok = zel::Result<int, bool>::ok(7), err = zel::Result<int, bool>::err(true);
    check({
        {str(zel::format<"{:?}">(u)), "()"},
        {str(zel::format<"{:>5?}">(u)), "   ()"},  // the unit value follows width and alignment
        {str(zel::format<"{:-^6?}">(u)), "--()--"},
        {str(zel::format<"{:?}">(none)), "None"},
        {str(zel::format<"{:>8?}">(none)), "None"},  // written plainly, never padded
        {str(zel::format<"{:#?}">(none)), "None"},
        {str(zel::format<"{:?}">(some)), "Some(5)"},
        {str(zel::format<"{:#?}">(some)), "Some(\n    5,\n)"},
        {str(zel::format<"{:>3?}">(some)), "Some(  5)"},  // the options reach the value
        {str(zel::format<"{:?}">(ok)), "Ok(7)"},
        {str(zel::format<"{:?}">(err)), "Err(true)"},
        {str(zel::format<"{:#?}">(err)), "Err(\n    true,\n)"},
    });
}

TEST(Renderings, ListsAndRanges) {
    int arr[3] = {1, 2, 3};
    const int one[1] = {-4};
    zel::Slice<const int> s(arr, 3), empty;
    zel::ops::range::RangeFull full;
    // With {:02?} the bound 3 gains a zero while 10 already fills two columns. With {:#x?} both
    // bounds get their own 0x prefix, and 10 turns into 0xa.
    zel::ops::range::Range<usize> r{3, 10};
    // A list inside an Option shows that pretty indentation adds up: the brackets sit four spaces
    // in and the elements eight.
    zel::Option<zel::Slice<const int>> nested = s;
    auto vec = zel::vec::Vec<int>::from(s);
    check({
        {str(zel::format<"{:?}">(s)), "[1, 2, 3]"},
        {str(zel::format<"{:?}">(empty)), "[]"},
        {str(zel::format<"{:#?}">(empty)), "[]"},
        {str(zel::format<"{:#?}">(s)), "[\n    1,\n    2,\n    3,\n]"},
        {str(zel::format<"{:x?}">(arr)), "[1, 2, 3]"},
        {str(zel::format<"{:?}">(one)), "[-4]"},
        {str(zel::format<"{:#?}">(nested)), "Some(\n    [\n        1,\n        2,\n        3,\n    ],\n)"},
        {str(zel::format<"{:?}">(vec)), "[1, 2, 3]"},
        {str(zel::format<"{:#?}">(vec)), "[\n    1,\n    2,\n    3,\n]"},
        {str(zel::format<"{:?}">(full)), ".."},
        {str(zel::format<"{:>5?}">(full)), ".."},
        {str(zel::format<"{:?}">(r)), "3..10"},
        {str(zel::format<"{:02?}">(r)), "03..10"},  // the options reach both bounds
        {str(zel::format<"{:#x?}">(r)), "0x3..0xa"},
    });
}

TEST(Renderings, TypeIdentities) {
    using zel::any::TypeId;
    // Identities with leading zero digits in either half, and none.
    const TypeId ids[] = {{0, 0},
                          {1, 0},
                          {0x0123456789abcdefULL, 0},
                          {0, 0x00ff000000000001ULL},
                          {~0ULL, ~0ULL},
                          zel::any::STR_TYPE_ID,
                          zel::any::type_id_of<int>()};
    for (const TypeId& id : ids) {
        std::string h = hex128(id);
        // Two characters of prefix and twice sixteen digits. If this fails, the expected texts
        // built from h below would be wrong too, so the test stops here.
        ASSERT_EQ(h.size(), 34u);
        // The outer options do not reach the digits.
        EXPECT_EQ(str(zel::format<"{:?}">(id)), "TypeId(" + h + ")");
        // TypeId( and ) around 34 characters make 42, so a width of 60 would show as padding if it
        // were applied, and X would turn the digits a to f into capitals.
        EXPECT_EQ(str(zel::format<"{:>60X?}">(id)), "TypeId(" + h + ")");
        EXPECT_EQ(str(zel::format<"{:#?}">(id)), "TypeId(" + h + ")");
        // The variant's index follows the identity in decimal after a hyphen, so index 12 reads
        // -12 and not -c.
        zel::mem::type_info::VariantId v{id, 12};
        zel::mem::type_info::FieldId fid{id};
        EXPECT_EQ(str(zel::format<"{:?}">(v)), "Variant(" + h + "-12)");
        EXPECT_EQ(str(zel::format<"{:?}">(fid)), "FieldId(" + h + ")");
    }
    int x = 1;
    // DynAny holds the address of x beside the table for int, so x has to outlive it. The
    // rendering reveals neither the type nor the value 1.
    zel::any::DynAny any{&x, &zel::any::AnyTableOf<int>::table};
    EXPECT_EQ(str(zel::format<"{:?}">(any)), "Any { .. }");
    EXPECT_EQ(str(zel::format<"{:#?}">(any)), "Any { .. }");
}

TEST(Renderings, AlignmentsAndMarkers) {
    using zel::mem::alignment::Alignment;
    std::vector<Case> cases;
    for (unsigned k = 0; k < 64; ++k) {
        // The 1 must be a usize before it is shifted: a plain int could not reach the upper half
        // of the 64 powers. For k = 12 the value is 4096 and the expected text is 4096 (1 << 12).
        Alignment a{usize{1} << k};
        cases.push_back({str(zel::format<"{:?}">(a)), std::to_string(a.value) + " (1 << " + std::to_string(k) + ")"});
    }
    check(cases);
    // The page row asks for 20 columns, but its text is 14 characters long and is expected without
    // padding, so the width reaches neither the whole text nor the numbers in it.
    Alignment one{1}, page{4096};
    zel::marker::variance::PhantomCovariantLifetime co;
    zel::marker::variance::PhantomContravariantLifetime contra;
    zel::marker::variance::PhantomInvariantLifetime inv;
    // A null pointer to c_void is rendered as an address, 0x0, while cv, an object of that type,
    // is rendered as the type's name.
    zel::ffi::c_void* v = nullptr;
    zel::ffi::c_void cv{};
    zel::error::Request req{};
    check({
        {str(zel::format<"{:?}">(one)), "1 (1 << 0)"},
        {str(zel::format<"{:>20?}">(page)), "4096 (1 << 12)"},
        {str(zel::format<"{:?}">(co)), "PhantomCovariantLifetime"},
        {str(zel::format<"{:#?}">(contra)), "PhantomContravariantLifetime"},
        {str(zel::format<"{:?}">(inv)), "PhantomInvariantLifetime"},
        {str(zel::format<"{:?}">(cv)), "c_void"},
        {str(zel::format<"{:?}">(v)), "0x0"},
        {str(zel::format<"{:?}">(req)), "Request { .. }"},
        {str(zel::format<"{:#?}">(req)), "Request { .. }"},
    });
}

// The wakers below carry this function's address as their data pointer, which is what the expected
// texts compare.
void wake_nothing() {}

TEST(Renderings, WakersAndContext) {
    auto w = zel::task::wake::Waker::from_fn_ptr(&wake_nothing);
    auto lw = zel::task::wake::LocalWaker::from_fn_ptr(&wake_nothing);
    // The context keeps a pointer to w, so w must stay alive while cx is formatted.
    zel::task::wake::Context cx{&w};
    std::string data = addr(reinterpret_cast<const void*>(&wake_nothing));
    // Both wakers share the same data pointer but have different tables, so a LocalWaker that
    // showed the Waker's table would fail its row.
    std::string wt = addr(&zel::task::wake::WAKER_FROM_FN_PTR_VTABLE);
    std::string lt = addr(&zel::task::wake::LOCAL_WAKER_FROM_FN_PTR_VTABLE);
    // Padded addresses are needed for the Context row alone, the one pretty rendering in this
    // test. There the waker's fields are nested two levels deep and indented by eight spaces.
    std::string data_p = addr_pretty(reinterpret_cast<const void*>(&wake_nothing));
    std::string wt_p = addr_pretty(&zel::task::wake::WAKER_FROM_FN_PTR_VTABLE);
    check({
        {str(zel::format<"{:?}">(w)), "Waker { data: " + data + ", vtable: " + wt + " }"},
        {str(zel::format<"{:?}">(lw)), "LocalWaker { data: " + data + ", vtable: " + lt + " }"},
        {str(zel::format<"{:?}">(cx)), "Context { waker: Waker { data: " + data + ", vtable: " + wt + " } }"},
        {str(zel::format<"{:#?}">(cx)),
         "Context {\n    waker: Waker {\n        data: " + data_p + ",\n        vtable: " + wt_p + ",\n    },\n}"},
    });
}

TEST(Renderings, VaList) {
    // The three addresses are made up, so formatting must print the pointers without reading
    // through them. The offsets are signed and stay in plain decimal, even in the pretty form,
    // where the addresses are padded to 16 digits.
    zel::ffi::va_list::VaList va{
        {reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x2008), reinterpret_cast<void*>(0x30f0), -40, -112}};
    check({
        {str(zel::format<"{:?}">(va)),
         "VaList(VaListInner { stack: 0x1000, gr_top: 0x2008, vr_top: 0x30f0, gr_offs: -40, vr_offs: -112 })"},
        {str(zel::format<"{:#?}">(va)),
         "VaList(\n    VaListInner {\n        stack: 0x0000000000001000,\n        gr_top: 0x0000000000002008,\n"
         "        vr_top: 0x00000000000030f0,\n"
         "        gr_offs: -40,\n        vr_offs: -112,\n    },\n)"},
    });
}

// The escape table, byte by byte; the other rows are checked one by one.
std::string ascii_debug_expected(u8 b) {
    // These bytes must be picked out before the range test below, which would give a tab as \x09,
    // and before the final return, which would leave a single quote or backslash bare. The double
    // quote has no case because the text is delimited by single quotes.
    switch (b) {
        case 0: return "'\\0'";
        case '\t': return "'\\t'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
    }
    // Covers the control bytes without a short escape, and DEL: 7 gives \x07 and 0x7f gives \x7f.
    // Space, 0x20, falls just outside and is shown as itself.
    if (b < 0x20 || b == 0x7f) {
        char h[8];
        std::snprintf(h, sizeof h, "\\x%02x", b);
        return "'" + std::string(h) + "'";
    }
    return "'" + std::string(1, static_cast<char>(b)) + "'";
}

TEST(Renderings, AsciiChar) {
    using zel::ascii::ascii_char::AsciiChar;
    // Runs over the whole ASCII range. Debug escapes the byte, while Display must hand it on raw,
    // control bytes included.
    for (unsigned b = 0; b < 128; ++b) {
        AsciiChar c = static_cast<AsciiChar>(b);
        EXPECT_EQ(str(zel::format<"{:?}">(c)), ascii_debug_expected(static_cast<u8>(b))) << b;
        EXPECT_EQ(str(zel::format<"{}">(c)), std::string(1, static_cast<char>(b))) << b;
    }
    // The expected texts for these are written out by hand, so they also catch a mistake that the
    // library and ascii_debug_expected might have in common.
    AsciiChar quote = static_cast<AsciiChar>('"'), del = static_cast<AsciiChar>(0x7f), bell = static_cast<AsciiChar>(7),
              a = static_cast<AsciiChar>('a');
    check({
        {str(zel::format<"{:?}">(quote)), "'\"'"},
        {str(zel::format<"{:?}">(del)), "'\\x7f'"},
        {str(zel::format<"{:?}">(bell)), "'\\x07'"},
        {str(zel::format<"{:>5?}">(a)), "'a'"},  // Debug is written plainly
        {str(zel::format<"{:>3}">(a)), "  a"},
        {str(zel::format<"{:*<4}">(a)), "a***"},
    });
}

TEST(Renderings, ErrorTexts) {
    using zel::slice::GetDisjointMutError;
    // The overlap text is 30 characters long, so a width of 32 puts two spaces in front of it.
    GetDisjointMutError oob = GetDisjointMutError::IndexOutOfBounds, overlap = GetDisjointMutError::OverlappingIndices;
    zel::collections::vec_deque::index::WrappedIndex wi{42};
    // The two texts differ by a word: BorrowError reports a mutable borrow in the way, while
    // BorrowMutError reports any borrow.
    zel::cell::BorrowError be;
    // This text has 24 characters, so centring it in 28 columns leaves two spaces on each side. A
    // precision of 7 cuts it after RefCell, and the bar in that row shows that nothing follows the
    // cut.
    zel::cell::BorrowMutError bme;
    check({
        {str(zel::format<"{}">(oob)), "an index is out of bounds"},
        {str(zel::format<"{}">(overlap)), "there were overlapping indices"},
        {str(zel::format<"{:>32}">(overlap)), "  there were overlapping indices"},
        {str(zel::format<"{}">(wi)), "42"},
        {str(zel::format<"{:04}">(wi)), "0042"},
        {str(zel::format<"{}">(be)), "RefCell already mutably borrowed"},
        {str(zel::format<"{}">(bme)), "RefCell already borrowed"},
        {str(zel::format<"{:.7}|">(bme)), "RefCell|"},
        {str(zel::format<"{:^28}">(bme)), "  RefCell already borrowed  "},
    });
}

// A sink that refuses the n-th call and everything after it.
struct FailAt {
    // Counts refused calls as well as accepted ones, so after a rendering calls is greater than
    // fail_at exactly when the sink has refused at least once.
    int calls = 0;
    // Zero-based: 0 refuses the very first call, and 2 accepts two calls and refuses the third.
    int fail_at = 0;
    static Result write_str(void* self, Str) {
        auto* s = static_cast<FailAt*>(self);
        return s->calls++ >= s->fail_at ? ERR : OK;
    }
    // Goes through write_str so that characters and strings share one count. The text itself does
    // not matter to this sink, so an empty one will do.
    static Result write_char(void* self, char32_t) { return write_str(self, Str()); }
    static Result write_fmt(void* self, Arguments a);
    static constexpr WriteVTable VT{{nullptr, 0, 1}, &write_str, &write_char, &write_fmt};
};
// Sends the pieces back into this same sink, so the write_str and write_char calls they cause are
// what gets counted, not the call of write_fmt itself.
Result FailAt::write_fmt(void* self, Arguments a) { return write(DynWrite{self, &VT}, a); }

// Every rendering passes the sink's refusal on, whichever call it hits.

template <typename W> void expect_refusal_passed_on(const char* name, W write) {
    // Moves the refusal one call later each round until the rendering finishes before reaching it.
    // A text written in three calls must return ERR for n = 0, 1 and 2, and ends the loop with OK
    // at n = 3.
    for (int n = 0;; ++n) {
        // The sink must be new in each round, because a count left over from the last one would
        // shift the point of refusal.
        FailAt sink;
        sink.fail_at = n;
        Result r = write(DynWrite{&sink, &FailAt::VT});
        if (sink.calls <= n) {  // the sink never refused: the whole text was written
            EXPECT_EQ(r, OK) << name;
            // A rendering that never calls the sink would return at n = 0 without having tested
            // any refusal, so that counts as a failure.
            EXPECT_GT(n, 0) << name;
            return;
        }
        // The sink goes on refusing after call n, but the result must be ERR even if the rendering
        // carries on and its later steps would have succeeded.
        EXPECT_EQ(r, ERR) << name << " failing at call " << n;
    }
}
// The format string is a template argument, so the run-time flag cannot be part of it. Both forms
// are compiled for T and the flag selects one.
template <typename T> void expect_error_passed_on(const char* name, const T& v, bool pretty) {
    expect_refusal_passed_on(name,
                             [&](DynWrite w) { return pretty ? write_to<"{:#?}">(w, v) : write_to<"{:?}">(w, v); });
}
template <typename T> void expect_display_error_passed_on(const char* name, const T& v) {
    expect_refusal_passed_on(name, [&](DynWrite w) { return write_to<"{}">(w, v); });
}

TEST(Renderings, SinkErrorsArePassedOn) {
    int arr[2] = {1, 2};
    zel::Option<int> some = 3;
    zel::Result<int, bool> err = zel::Result<int, bool>::err(false);
    zel::ops::range::Range<usize> r{1, 2};
    zel::any::TypeId id = zel::any::STR_TYPE_ID;
    zel::mem::alignment::Alignment al{64};
    zel::mem::type_info::VariantId vid{id, 3};
    // Null pointers and zero offsets are enough here, since the test looks at the results of the
    // writes and not at the text.
    zel::ffi::va_list::VaList va{};
    auto w = zel::task::wake::Waker::from_fn_ptr(&wake_nothing);
    zel::task::wake::Context cx{&w};
    // A newline makes Debug take its escaping path, where a plain letter would not.
    auto ac = static_cast<zel::ascii::ascii_char::AsciiChar>('\n');
    zel::error::Request req{};
    zel::marker::variance::PhantomInvariantLifetime inv;
    for (bool pretty : {false, true}) {
        expect_error_passed_on("unit", zel::Unit{}, pretty);
        expect_error_passed_on("array", arr, pretty);
        expect_error_passed_on("option", some, pretty);
        expect_error_passed_on("result", err, pretty);
        expect_error_passed_on("range", r, pretty);
        expect_error_passed_on("range full", zel::ops::range::RangeFull{}, pretty);
        expect_error_passed_on("type id", id, pretty);
        expect_error_passed_on("alignment", al, pretty);
        expect_error_passed_on("variant id", vid, pretty);
        expect_error_passed_on("va list", va, pretty);
        expect_error_passed_on("context", cx, pretty);
        expect_error_passed_on("ascii char", ac, pretty);
        expect_error_passed_on("request", req, pretty);
        expect_error_passed_on("marker", inv, pretty);
        // The value 5 is not zero, so new_ returns a filled Option and value() has something to
        // return.
        expect_error_passed_on("non-zero", zel::num::nonzero::NonZero<int>::new_(5).value(), pretty);
    }
    // One has a name and the other just an index. Display writes text for the first and a number
    // for the second, so both routes need their own check.
    zel::field::FieldRepresentingType named{Str("len"), 0}, unnamed{zel::None, 12};
    expect_display_error_passed_on("named member", named);
    expect_display_error_passed_on("unnamed member", unnamed);
    // The input has a plain letter, a non-ASCII character and a tab, so the refusal is tried on
    // text that mixes different kinds of character.
    expect_display_error_passed_on("text escape", zel::str::escape_debug("a\u00e9\t"));
    expect_display_error_passed_on("default escape", zel::str::escape_default("\u00e9"));
    expect_display_error_passed_on("unicode escape", zel::str::escape_unicode("ab"));
    // The length is passed explicitly because the first byte is zero, which would end a C string
    // before the letter.
    static const u8 raw[] = {0, 'a'};
    expect_display_error_passed_on("byte escapes", zel::slice::ascii::escape_ascii(zel::Bytes(raw, 2)));
}

// Errors: one that defines nothing of its own, one with a source and its
// own description and provide.
struct Leaf {};
// Does not own the leaf. The pointer must be non-null and valid whenever source is called, because
// source dereferences it.
struct Middle {
    const Leaf* leaf;
};
// The outer end of the chain Top, Middle, Leaf. Like Middle, it borrows the next error and leaves
// its lifetime to the test.
struct Top {
    const Middle* middle;
};

}  // namespace

// Specialisations of zel's templates cannot be declared inside the unnamed namespace, so it is
// closed above and reopened after them. They must also come before the tests that first use them.
template <> struct zel::fmt::Display<Leaf> {
    // pad applies width, fill and precision to the text, which write_str in the Debug
    // specialisations does not. The padded rows for boxed and borrowed errors depend on this.
    static Result fmt(const Leaf&, Formatter& f) { return f.pad("leaf failed"); }
};
template <> struct zel::fmt::Debug<Leaf> {
    static Result fmt(const Leaf&, Formatter& f) { return f.write_str("Leaf"); }
};
// An empty body is enough to make Leaf an error: its source, cause, description and provide all
// come from the defaults.
template <> struct zel::error::Error<Leaf> {};
template <> struct zel::fmt::Display<Middle> {
    static Result fmt(const Middle&, Formatter& f) { return f.pad("middle failed"); }
};
template <> struct zel::fmt::Debug<Middle> {
    static Result fmt(const Middle&, Formatter& f) { return f.write_str("Middle"); }
};
// Leaves out cause on purpose for the tests: the default has to return what source returns.
template <> struct zel::error::Error<Middle> {
    // Refers to the leaf itself and not to a copy, so the tests can recognise it by its address.
    static zel::Option<zel::error::DynError> source(const Middle& m) { return zel::error::dyn_error(*m.leaf); }
    static Str description(const Middle&) { return "middle"; }
    // Stores the request's own address as an easily recognised answer. The requested type is not
    // looked at, so even an empty request gets one.
    static void provide(const Middle&, zel::error::Request& r) { r.answer = &r; }
};
template <> struct zel::fmt::Display<Top> {
    static Result fmt(const Top&, Formatter& f) { return f.pad("top failed"); }
};
template <> struct zel::fmt::Debug<Top> {
    static Result fmt(const Top&, Formatter& f) { return f.write_str("Top"); }
};
template <> struct zel::error::Error<Top> {
    static zel::Option<zel::error::DynError> source(const Top& t) { return zel::error::dyn_error(*t.middle); }
};

namespace {

std::string display_of(zel::error::DynError e) {
    // Puts the display table where a Debug object expects its function. For a Leaf, {:?} then
    // gives "leaf failed" and not "Leaf", which proves which of the two was called.
    zel::fmt::DebugValue as_display{e.data, e.vtable->display_table};
    return str(zel::format<"{:?}">(as_display));  // the display table's function, through a Debug object
}

TEST(ErrorInterface, DefaultsOfAnErrorWithoutOwnOperations) {
    Leaf leaf;
    zel::error::DynError e = zel::error::dyn_error(leaf);
    EXPECT_FALSE(e.vtable->source(e.data).is_some());
    EXPECT_FALSE(e.vtable->cause(e.data).is_some());
    Str d = e.vtable->description(e.data);
    // Str carries its length, so the string is built from pointer and length without relying on a
    // terminator.
    EXPECT_EQ(std::string(d.chars, d.len), "description() is deprecated; use Display");
    EXPECT_TRUE(e.vtable->type_id(e.data) == zel::any::type_id_of<Leaf>());
    EXPECT_FALSE(e.vtable->type_id(e.data) == zel::any::type_id_of<Middle>());
    // The answer starts out null, so finding it still null afterwards shows that the default
    // provide left the request alone.
    zel::error::Request req{zel::any::type_id_of<int>(), nullptr};
    e.vtable->provide(e.data, &req);
    EXPECT_EQ(req.answer, nullptr);  // offers nothing
    EXPECT_EQ(display_of(e), "leaf failed");
    // Leaf has no members, but a C++ object still takes up at least one byte, so the size in the
    // table is not zero.
    EXPECT_EQ(e.vtable->header.size, sizeof(Leaf));

    // The chain of an error without a source is the error alone.
    zel::error::Source it = zel::error::sources(e);
    // The iterator yields the starting error itself before it asks for any source.
    zel::Option<zel::error::DynError> first = it.next();
    // Must stop the test on failure, since value_unchecked on the next line relies on a value
    // being there.
    ASSERT_TRUE(first.is_some());
    EXPECT_EQ(first.value_unchecked().data, e.data);
    EXPECT_FALSE(it.next().is_some());
    // Asking again after the end must give nothing again, not start the chain over.
    EXPECT_FALSE(it.next().is_some());
}

TEST(ErrorInterface, OwnOperationsAndTheSourceChain) {
    // Built from the inside out, because each error takes the address of the one before it. All
    // three must outlive the iterator, which walks through these pointers.
    Leaf leaf;
    Middle middle{&leaf};
    Top top{&middle};
    zel::error::DynError m = zel::error::dyn_error(middle);
    Str d = m.vtable->description(m.data);
    EXPECT_EQ(std::string(d.chars, d.len), "middle");
    zel::error::Request req{};
    m.vtable->provide(m.data, &req);
    EXPECT_EQ(req.answer, &req);
    // cause follows source when the type does not say otherwise.
    ASSERT_TRUE(m.vtable->cause(m.data).is_some());
    EXPECT_EQ(m.vtable->cause(m.data).value_unchecked().data, static_cast<const void*>(&leaf));

    std::vector<std::string> seen;
    zel::error::Source it = zel::error::sources(zel::error::dyn_error(top));
    // The loop condition tests is_some before the body runs, which is what allows value_unchecked
    // here.
    for (auto e = it.next(); e.is_some(); e = it.next()) seen.push_back(display_of(e.value_unchecked()));
    EXPECT_EQ(seen, (std::vector<std::string>{"top failed", "middle failed", "leaf failed"}));
}

TEST(Renderings, MembersAndNonZeroIntegers) {
    // The named member has index 3 so that a rendering which used the index would be noticed. The
    // unnamed one is formatted as a number, so {:03} fills 12 with a zero to 012.
    zel::field::FieldRepresentingType named{Str("len"), 3}, unnamed{zel::None, 12};
    check({
        {str(zel::format<"{}">(named)), "len"},  // the name, not the index
        {str(zel::format<"{:>5}">(named)), "  len"},
        {str(zel::format<"{:.2}">(named)), "le"},
        {str(zel::format<"{}">(unnamed)), "12"},
        {str(zel::format<"{:03}">(unnamed)), "012"},
        {str(zel::format<"{:<4}|">(unnamed)), "12  |"},
    });
    using zel::num::nonzero::NonZero;
    // Zero is the one value the type cannot hold, so new_ reports it with an empty Option and not
    // with a panic.
    EXPECT_FALSE(NonZero<int>::new_(0).is_some());
    EXPECT_FALSE(NonZero<zel::u128>::new_(0).is_some());
    // The integer's own Debug, whatever the options.
    for (int v : {1, -1, 255, -2147483647 - 1}) {
        NonZero<int> n = NonZero<int>::new_(v).value();
        EXPECT_EQ(str(zel::format<"{:?}">(n)), str(zel::format<"{:?}">(v)));
        // Sign and zero fill share the six columns, so 255 becomes +00255 and -1 becomes -00001.
        EXPECT_EQ(str(zel::format<"{:+06?}">(n)), str(zel::format<"{:+06?}">(v)));
        EXPECT_EQ(str(zel::format<"{:#x?}">(n)), str(zel::format<"{:#x?}">(v)));
    }
    // All 128 bits set is the largest value, with 39 decimal digits. Its text is written out
    // because std::to_string has no overload for this type.
    zel::u128 big = ~static_cast<zel::u128>(0);
    EXPECT_EQ(str(zel::format<"{:?}">(NonZero<zel::u128>::new_(big).value())),
              "340282366920938463463374607431768211455");
    EXPECT_EQ(str(zel::format<"{:X?}">(NonZero<zel::u8>::new_(0xAB).value())), "AB");
}

// The table must be one made for T. The compiler does not check this, and a table for another type
// would have its functions read the object as something it is not.
template <typename T, typename Table> zel::boxed::DynBox<Table> box_of(T v, const Table* table) {
    void* mem = zel::alloc::alloc(zel::alloc::Layout{sizeof(T), alignof(T)});
    // The storage is raw until the copy is constructed in it, so this has to happen before the box
    // is made. The box then takes over mem, which is not freed here.
    new (mem) T(v);
    return zel::boxed::DynBox<Table>::from_raw(zel::Dyn<Table>{mem, table});
}

// Boxes and borrowed trait objects show the object they hold.
TEST(Renderings, BoxesShowTheirObject) {
    Leaf leaf;
    Middle middle{&leaf};
    // The box holds its own copy of middle, but that copy still points at the same leaf, whereas
    // the borrowed error below points at middle itself.
    auto boxed_error = box_of(middle, &zel::error::ErrorTableOf<Middle>::table);
    auto boxed_any = box_of(7, &zel::any::AnyTableOf<int>::table);
    zel::error::DynError borrowed = zel::error::dyn_error(middle);
    check({
        {str(zel::format<"{:?}">(boxed_error)), "Middle"},
        {str(zel::format<"{}">(boxed_error)), "middle failed"},
        {str(zel::format<"{:>15}">(boxed_error)), "  middle failed"},  // the options reach the object
        {str(zel::format<"{:?}">(borrowed)), "Middle"},
        {str(zel::format<"{:-<14}">(borrowed)), "middle failed-"},
        {str(zel::format<"{:?}">(boxed_any)), "Any { .. }"},
        {str(zel::format<"{:#?}">(boxed_any)), "Any { .. }"},
    });
}

// The cell panics report at the caller's location, not the library's.
TEST(CellPanicsDeathTest, MessagesAndCallerLocation) {
    // The file name is invented, so it can get into the message only through this argument and not
    // from the place where the library panics.
    static const zel::panic::Location here{Str("src/cells.ovel"), 17, 9};
    // The statement runs in a child process, and the pattern is matched against what that process
    // writes to stderr. Line and column follow the file name, and the message is the text
    // BorrowMutError displays.
    EXPECT_DEATH(zel::cell::panic_already_borrowed(&here), "src/cells.ovel:17:9:\nRefCell already borrowed\n");
    EXPECT_DEATH(zel::cell::panic_already_mutably_borrowed(&here),
                 "src/cells.ovel:17:9:\nRefCell already mutably borrowed\n");
    // Unlike the two panics above, this message has no matching error type among these tests, so
    // its wording is checked here alone.
    EXPECT_DEATH(zel::cell::lazy::panic_poisoned(&here),
                 "src/cells.ovel:17:9:\nLazyCell instance has previously been poisoned\n");
}

}  // namespace
