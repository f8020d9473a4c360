// The write driver, Formatter padding, pointer formatting, the owned-string
// sink and the compile-time front end's templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/parts.hpp"

using zel::Str;
using zel::u32;
using zel::u8;
using namespace zel::fmt;

namespace {

std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// A sink that records every call and can be told to fail at call n.
struct Recorder {
    // Each entry starts with a two-character tag naming the function that was called, which text()
    // strips. Comparing calls therefore shows how output was split, while comparing text() shows
    // just the bytes.
    std::vector<std::string> calls;  // "s:text" or "c:text"
    // The default of -1 can't equal a call count, so a Recorder fails only when a test asks for
    // it.
    int fail_at = -1;

    std::string text() const {
        std::string all;
        for (auto& c : calls) all += c.substr(2);
        return all;
    }
    static Result write_str(void* self, Str s) {
        auto* r = static_cast<Recorder*>(self);
        // A refused call isn't recorded, so the size stays at fail_at and later calls are refused
        // too. With fail_at = 1, call 0 lands and nothing after it does.
        if (static_cast<int>(r->calls.size()) == r->fail_at) return ERR;
        r->calls.push_back("s:" + std::string(s.chars, s.len));
        return OK;
    }
    static Result write_char(void* self, char32_t c) {
        auto* r = static_cast<Recorder*>(self);
        if (static_cast<int>(r->calls.size()) == r->fail_at) return ERR;
        u8 b[4];
        // One code point takes one to four bytes, so b has room for the longest and n says how
        // many were filled.
        zel::usize n = zel::char_::encode_utf8(c, b);
        r->calls.push_back("c:" + std::string(reinterpret_cast<char*>(b), n));
        return OK;
    }
    static Result write_fmt(void* self, Arguments a);
    static constexpr WriteVTable VT{{nullptr, 0, 1}, &write_str, &write_char, &write_fmt};
    // The DynWrite holds a bare pointer to this recorder, so the recorder has to outlive each use
    // of the sink.
    DynWrite sink() { return DynWrite{this, &VT}; }
};
// Runs the driver again over the same sink, so each piece of a nested argument shows up in calls
// as its own entry.
Result Recorder::write_fmt(void* self, Arguments a) { return write(DynWrite{self, &VT}, a); }

// Formatting functions for hand-made argument arrays.
Result fmt_name(const void* v, Formatter* f) { return f->write_str(Str(static_cast<const char*>(v), 1)); }
// Returns the error without touching the sink, so a test can tell a failing argument from a
// failing sink.
Result fmt_fail(const void*, Formatter*) { return ERR; }
// Shows the options a placeholder arrived with.
Result fmt_options(const void*, Formatter* f) {
    // The flags word is printed in decimal, which is why the expected strings build it with
    // std::to_string rather than in hex.
    std::string s = std::to_string(f->options.flags) + "/" + std::to_string(f->options.width) + "/" +
                    std::to_string(f->options.precision);
    return f->write_str(Str(s.data(), s.size()));
}

// The template is passed as a bare pointer with no length, so t must end with the zero byte that
// stops the walk. Success is expected here; tests of failures call write themselves.
std::string run_template(const std::vector<u8>& t, const std::vector<Argument>& args, Recorder* rec = nullptr) {
    Recorder local;
    Recorder& r = rec ? *rec : local;
    EXPECT_EQ(write(r.sink(), Arguments::from_template(t.data(), args.data())), OK);
    return r.text();
}

TEST(WriteDriver, ExplicitIndexMovesTheImplicitCounter) {
    const char a = 'a', b = 'b', c = 'c';
    // fmt_name writes the single byte its entry points at, so the output spells out which entries
    // were picked, and in what order.
    std::vector<Argument> args{Argument::of(&a, fmt_name), Argument::of(&b, fmt_name), Argument::of(&c, fmt_name)};
    // 0xC0 is a placeholder with default options that takes the next entry, 0x01 announces one
    // literal byte, and 0x00 ends the template. The third entry is left unused.
    EXPECT_EQ(run_template({0xC0, 0x01, ':', 0xC0, 0x00}, args), "a:b");
    // Index 1, then a default placeholder: entries 1 and 2.
    EXPECT_EQ(run_template({0xC8, 0x01, 0x00, 0xC0, 0x00}, args), "bc");
    EXPECT_EQ(run_template({0x00}, args), "");
}

TEST(WriteDriver, FieldsAndCountsReachTheFormatter) {
    const char x = 'x';
    // Entries 1 and 2 hold plain numbers, not values to format. In the lead byte, bits 0x01, 0x02
    // and 0x04 announce the options word, width and precision fields, stored low byte first, so
    // 0x20, 0, 0, 0x78 reads as 0x78000020. Bits 0x10 and 0x20, present in 0xF7, turn the width
    // and precision fields into entry indexes.
    std::vector<Argument> args{Argument::of(&x, fmt_options), Argument::count(17), Argument::count(3)};
    // Options word, width 9, precision 4.
    EXPECT_EQ(run_template({0xC7, 0x20, 0, 0, 0x78, 9, 0, 4, 0, 0}, args), std::to_string(0x78000020u) + "/9/4");
    // Width from entry 1, precision from entry 2.
    EXPECT_EQ(run_template({0xF7, 0x20, 0, 0, 0x78, 1, 0, 2, 0, 0}, args), std::to_string(0x78000020u) + "/17/3");
    // Each placeholder starts from fresh default options.
    EXPECT_EQ(run_template({0xC0, 0x00}, args), std::to_string(0x60000020u) + "/0/0");
}

TEST(WriteDriver, LongLiteralIsOneWriteAndFailureStopsEverything) {
    std::string lit(200, 'q');
    // 0x80 marks a long literal, and the next two bytes are its length, low byte first: 200 + 0 *
    // 256. The text follows directly, then the end byte pushed below.
    std::vector<u8> t{0x80, 200, 0};
    t.insert(t.end(), lit.begin(), lit.end());
    t.push_back(0);
    Recorder r;
    EXPECT_EQ(run_template(t, {}, &r), lit);
    EXPECT_EQ(r.calls.size(), 1u);

    const char a = 'a';
    std::vector<Argument> args{Argument::of(&a, fmt_name), Argument::of(&a, fmt_fail), Argument::of(&a, fmt_name)};
    Recorder f;
    // Entry 0, "-", entry 1, "+", entry 2. The failing function sits in the middle, so output
    // after it would reveal a driver that carries on.
    std::vector<u8> t2{0xC0, 0x01, '-', 0xC0, 0x01, '+', 0xC0, 0x00};
    EXPECT_EQ(write(f.sink(), Arguments::from_template(t2.data(), args.data())), ERR);
    EXPECT_EQ(f.text(), "a-");  // nothing after the failing argument

    Recorder g;
    // Call 0 writes "a" and call 1, the literal "-", is refused. This covers an error from the
    // sink on a literal, where the case above covers one from an argument.
    g.fail_at = 1;
    std::vector<Argument> ok{Argument::of(&a, fmt_name), Argument::of(&a, fmt_name), Argument::of(&a, fmt_name)};
    EXPECT_EQ(write(g.sink(), Arguments::from_template(t2.data(), ok.data())), ERR);
    EXPECT_EQ(g.text(), "a");
}

// A lone default placeholder takes a shorter road than the walk: the same
// default options, its failure passed on, and nothing read past its end.
TEST(WriteDriver, LonePlaceholderIsOneCall) {
    const char a = 'a', b = 'b';
    std::vector<Argument> opts{Argument::of(&a, fmt_options)};
    Recorder r;
    EXPECT_EQ(run_template({0xC0, 0x00}, opts, &r), std::to_string(0x60000020u) + "/0/0");
    EXPECT_EQ(r.calls.size(), 1u);
    std::vector<Argument> names{Argument::of(&a, fmt_name), Argument::of(&b, fmt_name)};
    // The bytes after the first 0x00 form another valid placeholder, and names has an entry for
    // it, so a walk that went past the end would give "ab".
    EXPECT_EQ(run_template({0xC0, 0x00, 0xC0, 0x00}, names), "a");
    // These two templates also begin with 0xC0 but go on, so the short road may be taken only when
    // the very next byte is the end byte.
    EXPECT_EQ(run_template({0xC0, 0xC0, 0x00}, names), "ab");
    EXPECT_EQ(run_template({0xC0, 0x01, '!', 0x00}, names), "a!");
    std::vector<Argument> failing{Argument::of(&a, fmt_fail)};
    std::vector<u8> lone{0xC0, 0x00};
    Recorder f;
    EXPECT_EQ(write(f.sink(), Arguments::from_template(lone.data(), failing.data())), ERR);
    EXPECT_TRUE(f.calls.empty());
}

TEST(WriteDriver, PlainStringIsOneWriteWithoutTemplate) {
    Recorder r;
    EXPECT_EQ(write(r.sink(), Arguments::from_str("plain {} text")), OK);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], "s:plain {} text");
    EXPECT_TRUE(Arguments::from_str("x").as_str().is_some());
    // Doubled braces are escapes, not placeholders, so this request still comes out in the
    // plain-string form with no template to walk.
    EXPECT_TRUE(FormatArgs<"no placeholders {{here}}">().get().as_str().is_some());
}

// The templates the front end emits, byte for byte.
template <typename FA> std::vector<u8> bytes_of() {
    auto s = FA::template_bytes();
    return std::vector<u8>(s.begin(), s.end());
}

// Entries are numbered in the order the placeholders need them, a value before its own count. For
// "{:.*}" argument 0 is the precision, yet it becomes entry 1, because the value, argument 1, is
// entry 0. An index is written only when the wanted entry isn't the next one.
TEST(FrontEnd, TemplatesAreByteExact) {
    using V = std::vector<u8>;
    EXPECT_EQ((bytes_of<FormatArgs<"{}:{}", Str, Str>>()), (V{0xC0, 0x01, 0x3A, 0xC0, 0x00}));
    // 0xC3 announces options and a width. The options word is the default 0x60000020 plus the
    // width-set bit 0x08000000, giving 0x68000020; then come width 4 and a two-byte literal.
    EXPECT_EQ((bytes_of<FormatArgs<"{:4}: ", Str>>()), (V{0xC3, 0x20, 0, 0, 0x68, 4, 0, 0x02, 0x3A, 0x20, 0x00}));
    EXPECT_EQ((bytes_of<FormatArgs<"{:#}", Str>>()), (V{0xC1, 0x20, 0, 0x80, 0x60, 0x00}));
    // 0xD3 is 0xC3 plus 0x10, so the 1 in the width field is an entry index and not a width of
    // one.
    EXPECT_EQ((bytes_of<FormatArgs<"{:1$}", Str, zel::usize>>()), (V{0xD3, 0x20, 0, 0, 0x68, 1, 0, 0x00}));
    // Reusing an argument needs an explicit index; braces are literal text.
    EXPECT_EQ((bytes_of<FormatArgs<"{0}{{{0}}}", Str>>()), (V{0xC0, 0x01, '{', 0xC8, 0, 0, 0x01, '}', 0x00}));
    // ".*" takes the precision from the argument before the value.
    EXPECT_EQ((bytes_of<FormatArgs<"{:.*}", int, Str>>()), (V{0xE5, 0x20, 0, 0, 0x70, 1, 0, 0x00}));
    // Fill, alignment, sign, alternate, zero, debug-hex flags.
    EXPECT_EQ((bytes_of<FormatArgs<"{:*^9}", Str>>()), (V{0xC3, '*', 0, 0, 0x48, 9, 0, 0x00}));
    EXPECT_EQ((bytes_of<FormatArgs<"{:+}", bool>>()), (V{0xC1, 0x20, 0, 0x20, 0x60, 0x00}));
    EXPECT_EQ((bytes_of<FormatArgs<"{:x?}", bool>>()), (V{0xC1, 0x20, 0, 0, 0x62, 0x00}));
    // The top byte 0x79 is 0x60 for no alignment given, 0x10 for precision set, 0x08 for width set
    // and 0x01 for zero padding.
    EXPECT_EQ((bytes_of<FormatArgs<"{:08.3}", Str>>()), (V{0xC7, 0x20, 0, 0, 0x79, 8, 0, 3, 0, 0x00}));
    // Precision from argument 2; the next value is argument 1, entry 2.
    EXPECT_EQ((bytes_of<FormatArgs<"{:.2$}{}", Str, Str, zel::u16>>()),
              (V{0xE5, 0x20, 0, 0, 0x70, 1, 0, 0xC8, 2, 0, 0x00}));
}

TEST(FrontEnd, LongLiteralsUseTheLongFormAndSplit) {
    using FA = FormatArgs<
        "{}"
        "0123456789012345678901234567890123456789012345678901234567890123456789"
        "0123456789012345678901234567890123456789012345678901234567890123456789",
        Str>;
    auto b = bytes_of<FA>();
    // A fatal check, because the lines below index up to b[3].
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], 0xC0);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(b[2] | (b[3] << 8), 140);
    // One placeholder byte, three bytes of long-literal header, 140 bytes of text and the end
    // byte: 145. The adjacent string pieces are joined by the compiler, so they count as one
    // literal.
    EXPECT_EQ(b.size(), 1u + 3 + 140 + 1);
}

TEST(Pad, CharacterFormatting) {
    Recorder r;
    char32_t c = U'\u00e9';
    Formatter f{r.sink(), FormattingOptions{}};
    EXPECT_EQ(display_char(&c, &f), OK);
    ASSERT_EQ(r.calls.size(), 1u);  // one write_char, no padding machinery
    EXPECT_EQ(r.calls[0], "c:\u00e9");
    // Without an alignment a character pads on the right, as text does, while numbers pad on the
    // left.
    EXPECT_EQ(str(zel::format<"[{:3}]">(U'x')), "[x  ]");
    EXPECT_EQ(str(zel::format<"[{:>3}]">('y')), "[  y]");
}

// Takes the flags word whole instead of adding to the default, since the cases below choose their
// own fill and alignment bits.
std::string integral(u32 flags_word, zel::u16 width, bool nonneg, Str prefix, Str digits) {
    Recorder r;
    Formatter f{r.sink(), FormattingOptions{flags_word, width, 0}};
    EXPECT_EQ(f.pad_integral(nonneg, prefix, digits), OK);
    EXPECT_EQ(f.options.flags, flags_word);  // options restored after zero padding
    return r.text();
}

TEST(PadIntegral, SignPrefixWidthAndZeroPadding) {
    constexpr u32 D = flags::DEFAULT, W = flags::WIDTH_SET;
    // Alignment is a two-bit field at bit 29: 0 is left, 1 right, 2 centre, and 3, found in the
    // default word, means none was given. The low 21 bits hold the fill character, here a space.
    constexpr u32 LEFT = 0x00000020 | W, CENTER = (2u << 29) | 0x20 | W, RIGHT = (1u << 29) | 0x20 | W;
    // With zero padding the sign and prefix come first and the zeros fill up to the width: -42 in
    // width 8 is one sign, five zeros and two digits. When centred padding is odd, the extra fill
    // goes right: "5" in width 4 has one space before it and two after.
    struct Case {
        u32 fl;
        zel::u16 width;
        bool nonneg;
        const char* prefix;
        const char* digits;
        const char* expected;
    } cases[] = {
        {D | flags::SIGN_PLUS, 0, true, "", "0", "+0"},
        {D | flags::SIGN_PLUS | W, 1, true, "", "5", "+5"},
        {D | W | flags::SIGN_AWARE_ZERO_PAD, 8, false, "", "42", "-0000042"},
        {RIGHT | flags::SIGN_PLUS, 6, true, "", "42", "   +42"},
        {D | W | flags::ALTERNATE, 3, true, "0x", "2a", "0x2a"},
        {D | W | flags::ALTERNATE | flags::SIGN_AWARE_ZERO_PAD, 6, true, "0x", "ff", "0x00ff"},
        {D | W | flags::SIGN_AWARE_ZERO_PAD, 5, false, "", "5", "-0005"},
        {(LEFT & ~0x1FFFFFu) | '*' | flags::SIGN_AWARE_ZERO_PAD, 8, true, "", "7", "00000007"},
        {LEFT, 4, true, "", "5", "5   "},
        {CENTER, 5, true, "", "5", "  5  "},
        {CENTER, 4, true, "", "5", " 5  "},
        {D | W, 4, true, "0x", "5", "   5"},  // the prefix needs the alternate flag
        {D, 0, false, "", "1", "-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(integral(c.fl, c.width, c.nonneg, Str(c.prefix, strlen(c.prefix)), Str(c.digits, strlen(c.digits))),
                  c.expected)
            << c.expected;
}

// The sink calls of the two roads of a number: with nothing to pad, a
// decimal's sign leaves with its digits in one write_str; pad_integral
// writes the sign with write_char, then the digits.
TEST(PadIntegral, SinkCallsOfPlainAndPaddedNumbers) {
    auto calls = [](u32 flags_word, zel::u16 width, zel::i32 v, int fail_at = -1) {
        Recorder r;
        r.fail_at = fail_at;
        Formatter f{r.sink(), FormattingOptions{flags_word, width, 0}};
        Result res = zel::fmt::num::display_i32(&v, &f);
        // Ties the result to the request: a run with a failure point has to return the error, and
        // a run without one must not.
        EXPECT_EQ(res == ERR, fail_at >= 0);
        return r.calls;
    };
    using V = std::vector<std::string>;
    constexpr u32 D = flags::DEFAULT;
    EXPECT_EQ(calls(D, 0, -42), (V{"s:-42"}));
    EXPECT_EQ(calls(D, 0, 42), (V{"s:42"}));
    // Sign-minus and zero padding without a width change nothing, so the number still leaves in
    // one write. The minimum is spelled as a subtraction because 2147483648 doesn't fit in an int.
    EXPECT_EQ(calls(D | flags::SIGN_MINUS | flags::SIGN_AWARE_ZERO_PAD, 0, -2147483647 - 1), (V{"s:-2147483648"}));
    EXPECT_EQ(calls(D | flags::SIGN_PLUS, 0, -42), (V{"c:-", "s:42"}));
    EXPECT_EQ(calls(D | flags::SIGN_PLUS, 0, 42), (V{"c:+", "s:42"}));
    // "-42" fills width 3 exactly, so no fill is written, but the mere presence of a width already
    // selects pad_integral and its separate sign.
    EXPECT_EQ(calls(D | flags::WIDTH_SET, 3, -42), (V{"c:-", "s:42"}));
    EXPECT_EQ(calls(D | flags::WIDTH_SET, 4, -42), (V{"c: ", "c:-", "s:42"}));
    EXPECT_EQ(calls(D, 0, -42, 0), V{});  // refused whole: no sign alone
    // Call 0, the sign, is accepted and call 1, the digits, refused, so on this road a failure can
    // leave a lone sign behind.
    EXPECT_EQ(calls(D | flags::WIDTH_SET, 3, -42, 1), (V{"c:-"}));

    // pad_integral itself with nothing to pad: no prefix, sign by write_char.
    Recorder r;
    Formatter f{r.sink(), FormattingOptions{}};
    EXPECT_EQ(f.pad_integral(false, "0x", "ff"), OK);
    EXPECT_EQ(r.calls, (V{"c:-", "s:ff"}));
}

TEST(Pointer, LowerHexWithPrefixAndAlternateWidth) {
    // The address is only printed, never dereferenced, so it needn't point at an object.
    auto p = reinterpret_cast<const void*>(zel::usize{0x1000});
    EXPECT_EQ(str(zel::format<"{:p}">(p)), "0x1000");
    // The alternate form pads with zeros to the full pointer width: "0x" plus 16 hex digits, 18
    // characters. Doing so changes the formatter's own options for a while, hence the restore
    // check below.
    EXPECT_EQ(str(zel::format<"{:#p}">(p)), "0x0000000000001000");
    EXPECT_EQ(str(zel::format<"{:>10p}">(p)), "    0x1000");
    EXPECT_EQ(str(zel::format<"{:p}">(static_cast<const void*>(nullptr))), "0x0");
    // The formatter's options are restored whatever the result.
    Recorder r;
    Formatter f{r.sink(), FormattingOptions{flags::DEFAULT | flags::ALTERNATE, 0, 0}};
    EXPECT_EQ(pointer_fmt_inner(0xabc, &f), OK);
    EXPECT_EQ(f.options.flags, flags::DEFAULT | flags::ALTERNATE);
    EXPECT_EQ(f.options.width, 0);
}

TEST(FormattedParts, ZeroRunsNumbersAndPadding) {
    using zel::num::imp::fmt::Formatted;
    using zel::num::imp::fmt::Part;
    const Part parts[] = {Part::text("1."), Part::zero(70), Part::number(12345), Part::text("e0")};
    Formatted fm{"-", zel::Slice<const Part>(parts, 4)};
    // Sign, "1.", the zero run, the five digits of 12345 and "e0". The length has to be known
    // before writing, as padding is worked out from it.
    EXPECT_EQ(fm.len(), 1u + 2 + 70 + 5 + 2);
    Recorder r;
    Formatter f{r.sink(), FormattingOptions{}};
    EXPECT_EQ(f.pad_formatted_parts(&fm), OK);
    EXPECT_EQ(r.text(), "-1." + std::string(70, '0') + "12345e0");

    const Part small[] = {Part::text("5.000e0")};
    Formatted neg{"-", zel::Slice<const Part>(small, 1)};
    Recorder z;
    // The sign and "5.000e0" take 8 of 10 columns, so two zeros go in between the sign and the
    // first digit, not in front of the sign.
    Formatter fz{z.sink(), FormattingOptions{flags::DEFAULT | flags::WIDTH_SET | flags::SIGN_AWARE_ZERO_PAD, 10, 0}};
    EXPECT_EQ(fz.pad_formatted_parts(&neg), OK);
    EXPECT_EQ(z.text(), "-005.000e0");
    EXPECT_EQ(fz.options.flags, flags::DEFAULT | flags::WIDTH_SET | flags::SIGN_AWARE_ZERO_PAD);
    Recorder c;
    // Centred in 11 columns with '*': three fill characters for 8 of content, one on the left and
    // two on the right.
    Formatter fc{c.sink(), FormattingOptions{(2u << 29) | '*' | flags::WIDTH_SET, 11, 0}};
    EXPECT_EQ(fc.pad_formatted_parts(&neg), OK);
    EXPECT_EQ(c.text(), "*-5.000e0**");
}

struct Failing {};

}  // namespace

// An explicit specialisation has to stand in a namespace enclosing the template's own, so the
// unnamed namespace closes before this and reopens after it.
template <> struct zel::fmt::Display<Failing> {
    static Result fmt(const Failing&, Formatter&) { return ERR; }
};

namespace {

TEST(FormatInner, CapacityFromTheLiterals) {
    struct Case {
        zel::string::String s;
        zel::usize cap;
    };
    // Capacity is a guess from the literal text alone, normally twice its length: 7 gives 14 and
    // 23 gives 46. The first case ends at 8 because its seven bytes fit the first growth from
    // zero.
    Case cases[] = {
        {zel::format<"{}abcdef">(Str("x")), 8},    // leading placeholder, literal below 16: starts at 0
        {zel::format<"{}">(Str("x")), 8},          // lone placeholder: 0, then the first growth
        {zel::format<"abcdefg{}">(Str("x")), 14},  // twice the literal
        {zel::format<"{}abcdefghijklmnopqrstuvw">(Str("x")), 46},
        {zel::format<"hello">(), 5},  // plain string: its length
        {zel::format<"">(), 0},
    };
    for (auto& c : cases) EXPECT_EQ(c.s.capacity(), c.cap) << str(c.s);
    EXPECT_EQ(str(cases[2].s), "abcdefgx");
    EXPECT_EQ(cases[5].s.data(), reinterpret_cast<const u8*>(1));  // nothing allocated
    // The empty template form.
    const u8 empty[] = {0};
    // The argument pointer may be null here because a template without placeholders never reads an
    // entry.
    EXPECT_EQ(format::format_inner(Arguments::from_template(empty, nullptr)).capacity(), 0u);
}

TEST(FormatInner, NestedArgumentsAndErrors) {
    Str ab("ab");
    FormatArgs<"<{}>", Str> inner(ab);
    EXPECT_EQ(str(zel::format<"[{:>10}]">(inner.get())), "[<ab>]");  // outer width ignored
    EXPECT_EQ(str(zel::format<"{}|{:?}">(Error{}, Error{})), "an error occurred when formatting an argument|Error");
    EXPECT_EQ(str(zel::format<"[{:>6}|{:<6}|{}]">(true, false, "lit")), "[  true|false |lit]");
    zel::string::String s;
    // Hands the Result back to the caller, unlike zel::format, which returns the string and panics
    // on an error.
    EXPECT_EQ(zel::write<"{}-{}">(s.as_write(), "a", Str("b")), OK);
    EXPECT_EQ(str(s), "a-b");
}

TEST(FormatInnerDeathTest, AFormattingFunctionErrorPanics) {
    // A string sink accepts the text, so an error can only come from the formatting function
    // itself. format has no way to return it, and so ends the process.
    EXPECT_DEATH((void)zel::format<"{}">(Failing{}),
                 "a formatting trait implementation returned an error when the underlying stream did not: Error");
}

TEST(WriteTrait, DefaultWriteCharEncodesUtf8) {
    Recorder r;
    // The default encodes the character and passes it on through the table's write_str. The "s:"
    // tag below proves that route, as Recorder's own write_char would have left "c:".
    EXPECT_EQ(Write::write_char(&r, &Recorder::VT, U'\U0001F389'), OK);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], "s:\U0001F389");
}

}  // namespace

namespace {

// A C++ sink with only write_str: the table supplies the defaults.
struct Collect {
    std::string out;
    int str_calls = 0;
    Result write_str(Str s) {
        ++str_calls;
        out.append(s.chars, s.len);
        return OK;
    }
};

TEST(WriteTrait, TableOfACxxSinkUsesTheDefaults) {
    Collect c;
    DynWrite w = as_dyn_write(c);
    EXPECT_EQ(w.vtable->header.size, sizeof(Collect));
    EXPECT_EQ(w.vtable->write_char(w.data, U'\u00e9'), OK);
    Str x("x");
    FormatArgs<"[{}]", Str> a(x);
    EXPECT_EQ(w.vtable->write_fmt(w.data, a.get()), OK);
    EXPECT_EQ(c.out, "\u00e9[x]");
    // One write for the encoded character, then "[", "x" and "]" from the template.
    EXPECT_EQ(c.str_calls, 4);
}

TEST(WriteTrait, FormatterForwardsWithoutItsOptions) {
    Collect c;
    // The width of 20 belongs to whatever the outer formatter is formatting. Used as a sink it
    // passes text straight through, and the nested argument starts from fresh options.
    Formatter outer{as_dyn_write(c), FormattingOptions{flags::DEFAULT | flags::WIDTH_SET, 20, 0}};
    DynWrite w = as_dyn_write(outer);
    Str ab("ab");
    FormatArgs<"<{}>", Str> a(ab);
    EXPECT_EQ(w.vtable->write_str(w.data, Str("plain")), OK);
    EXPECT_EQ(w.vtable->write_fmt(w.data, a.get()), OK);
    EXPECT_EQ(c.out, "plain<ab>");  // no padding to 20 anywhere
}

}  // namespace

namespace {

TEST(Pointer, WidePointerShowsAddressAndMetadata) {
    Collect c;
    Formatter f{as_dyn_write(c), FormattingOptions{}};
    zel::usize len = 3;
    EXPECT_EQ(wide_pointer_fmt_inner(0x1000, debug_value(len), &f), OK);
    EXPECT_EQ(c.out, "Pointer { addr: 0x1000, metadata: 3 }");
    Collect p;
    // The alternate flag acts twice: it puts each field on its own indented line with a trailing
    // comma, and it widens the address to 16 digits.
    Formatter fp{as_dyn_write(p), FormattingOptions{flags::DEFAULT | flags::ALTERNATE, 0, 0}};
    EXPECT_EQ(wide_pointer_fmt_inner(0x1000, debug_value(len), &fp), OK);
    EXPECT_EQ(p.out, "Pointer {\n    addr: 0x0000000000001000,\n    metadata: 3,\n}");
}

}  // namespace
