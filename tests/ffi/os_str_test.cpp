// OS strings: arbitrary bytes shown as text. The lossy display (with width,
// precision, fill and alignment) is checked against Python's lossy decoding
// and string formatting; the Debug form, the split boundaries and the owned
// form's conversions against tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/fmt/format.hpp"

using zel::Bytes;
using zel::Option;
using zel::Str;
using zel::u8;
using zel::usize;
using zel::ffi::os_str::OsStr;
using zel::ffi::os_str::OsString;
using zel::string::String;

namespace {

// Borrows the bytes of s. The deleted overload below takes temporaries, string literals included,
// so a call that would leave a dangling view does not compile; the tests name their strings first.
OsStr os_of(const std::string& s) { return OsStr(Bytes(reinterpret_cast<const u8*>(s.data()), s.size())); }
OsStr os_of(std::string&&) = delete;
std::string str_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
std::string str_of(const String& s) { return str_of(s.as_bytes()); }

std::string unhex(const std::string& h) {
    std::string out;
    // The underscore stands for an empty string, which a field split at white space could not
    // show.
    if (h == "_") return out;
    for (usize i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

template <typename T> std::string shown(const T& v) { return str_of(zel::format<"{}">(v)); }
template <typename T> std::string debugged(const T& v) { return str_of(zel::format<"{:?}">(v)); }

TEST(OsStrDisplay, MatchesPythonLossyFormatting) {
    std::ifstream in(ZEL_OS_STR_CASES);
    ASSERT_TRUE(in) << ZEL_OS_STR_CASES;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string input, fill, align, width, prec, expected;
        // Six fields a line: the input in hex, the fill as a hex number, the alignment sign, the
        // width and the precision with "-" for unset, and the expected output in hex.
        fields >> input >> fill >> align >> width >> prec >> expected;
        std::string bytes = unhex(input);
        OsStr s = os_of(bytes);
        // The options as the compiled request would set them.
        zel::u32 flags = static_cast<zel::u32>(std::stoul(fill, nullptr, 16));
        // Any other sign gives 3, for a request without an alignment. The code is shifted into its
        // own place in the flags, so it sits beside the fill read above.
        zel::u32 a = align == "<" ? 0 : align == ">" ? 1 : align == "^" ? 2 : 3;
        flags |= a << zel::fmt::flags::ALIGN_SHIFT;
        zel::fmt::FormattingOptions o{flags, 0, 0};
        // Whether a width or a precision was given has its own flag, because 0 cannot stand for
        // unset: a precision of 0 cuts the text to nothing.
        if (width != "-") {
            o.flags |= zel::fmt::flags::WIDTH_SET;
            o.width = static_cast<zel::u16>(std::stoi(width));
        }
        if (prec != "-") {
            o.flags |= zel::fmt::flags::PRECISION_SET;
            o.precision = static_cast<zel::u16>(std::stoi(prec));
        }
        String out;
        zel::fmt::Formatter f{out.as_write(), o};
        // The display function is called directly with options built at run time; format takes its
        // request at compile time and could not follow the file.
        ASSERT_EQ(zel::ffi::os_str::display_os_str(&s, &f), zel::fmt::OK);
        EXPECT_EQ(str_of(out), unhex(expected)) << line;
        // The adapter shows the same.
        String again;
        // The adapter gets a new string and formatter, since the first string already holds
        // output.
        zel::fmt::Formatter g{again.as_write(), o};
        zel::ffi::os_str::Display d = s.display();
        ASSERT_EQ(zel::ffi::os_str::display_display(&d, &g), zel::fmt::OK);
        EXPECT_EQ(str_of(again), unhex(expected)) << line;
        ++n;
    }
    // More than a thousand lines must have been compared, so a cut-off case file fails as well.
    EXPECT_GT(n, 1000);
}

TEST(OsStrDisplay, ThroughTheFrontEnd) {
    std::string b = "\x66\xff\x6f";
    // Padding counts characters: f, the replacement and o are three, so two spaces are added. In
    // bytes they are already five, and counting those would add none.
    EXPECT_EQ(str_of(zel::format<"{:>5}">(os_of(b))), "  f\xEF\xBF\xBDo");
    // The precision keeps two characters, which leaves five of the width of seven: two dashes go
    // left and three right.
    EXPECT_EQ(str_of(zel::format<"[{:-^7.2}]">(os_of(b))), "[--f\xEF\xBF\xBD---]");
    OsString owned = OsString::from(os_of(b));
    EXPECT_EQ(shown(owned), "f\xEF\xBF\xBDo");
    EXPECT_EQ(shown(owned.display()), "f\xEF\xBF\xBDo");
}

TEST(OsStrDebug, InvalidBytesInUpperCaseHex) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\xff\xfe", "\"a\\xFF\\xFE\""},
        {"\xe2\x82", "\"\\xE2\\x82\""},                                      // cut off: each byte on its own
        {"tab\there\n\"q\" 'x' \\", "\"tab\\there\\n\\\"q\\\" 'x' \\\\\""},  // ' as it is, as in text
        {std::string("nul\0one", 7), "\"nul\\0one\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},  // valid text escapes as text's Debug does
        {"caf\xc3\xa9\xed\xa0\x80!", "\"caf\xc3\xa9\\xED\\xA0\\x80!\""},
        {"\xcc\x81", "\"\\u{301}\""},  // a lone combining mark
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debugged(os_of(c.in)), c.out) << c.in;
        EXPECT_EQ(debugged(os_of(c.in).display()), c.out) << "the adapter's Debug is the OS string's";
        EXPECT_EQ(debugged(OsString::from(os_of(c.in))), c.out);
    }
}

TEST(OsStrSplit, PublicBoundaries) {
    struct Case {
        std::string in;
        usize pos;
        bool ok;
    };
    // A position is accepted at either end of the string, or where a whole character ends just
    // before it or starts right at it. In "\xff\xc3\xa9" position 1 passes because é starts there;
    // in "\xff\xfe" it does not, as neither side is a character.
    const Case cases[] = {
        {"", 0, true},
        {"ab", 0, true},
        {"ab", 2, true},
        {"ab", 3, false},               // past the end
        {"\xc3\xa9", 1, false},         // inside é
        {"a\xc3\xa9", 1, true},         // after an ASCII byte
        {"\xc3\xa9z", 2, true},         // before one
        {"\xc3\xa9\xc3\xbc", 2, true},  // between two characters: one starts here
        {"\xe2\x82\xac", 1, false},
        {"\xe2\x82\xac", 2, false},
        {"\xf0\x9f\x98\x80", 3, false},
        {"\xc3\xa9\xff", 2, true},   // a complete character ends here
        {"\xff\xc3\xa9", 1, true},   // one starts here
        {"\xff\xfe", 1, false},      // between two invalid bytes nothing is whole on either side
        {"\xe2\x82\xff", 2, false},  // after a broken-off sequence
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 4, true},
        {"\xe2\x82\xac\xe2", 3, true},  // the character before is complete
        {"\x80\xe2\x82\xac", 1, true},  // the character after is complete
    };
    for (const auto& c : cases) {
        OsStr s = os_of(c.in);
        auto r = s.split_at_checked(c.pos);
        EXPECT_EQ(r.is_some(), c.ok) << "pos " << c.pos << " in " << debugged(s);
        if (r.is_some()) {
            // The two halves together are the input again, with no byte lost or changed, even
            // where one of them is not valid text.
            EXPECT_EQ(str_of(r.value().first.as_bytes()), c.in.substr(0, c.pos));
            EXPECT_EQ(str_of(r.value().second.as_bytes()), c.in.substr(c.pos));
            // split_at panics where split_at_checked gives none, so it is called only after the
            // position has been accepted.
            auto h = s.split_at(c.pos);
            EXPECT_EQ(h.first.len(), c.pos);
        }
    }
}

TEST(OsStrSplit, BoundaryOfValidTextIsCharBoundary) {
    // On valid text the public boundaries are exactly the character boundaries.
    std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xc3\xbc\xc3\xbc";
    Str t(reinterpret_cast<const u8*>(text.data()), text.size());
    // The loop goes one step past the end, where both functions have to say no.
    for (usize i = 0; i <= text.size() + 1; ++i)
        EXPECT_EQ(os_of(text).split_at_checked(i).is_some(), zel::str::is_char_boundary(t, i)) << i;
}

TEST(OsStrSplitDeathTest, InsideACharacterPanics) {
    std::string e = "\xc3\xa9";
    // The statement runs in a child process and its error output is matched. The pattern names
    // this test's own file, so the panic has to report the place of the call and not one inside
    // the library.
    EXPECT_DEATH((void)os_of(e).split_at(1),
                 "panicked at .*os_str_test\\.cpp:[0-9]+:[0-9]+:\nbyte index 1 is not an OsStr boundary\n");
    // é has two bytes, so 3 lies past the end; that gives the same message as a position inside a
    // character.
    EXPECT_DEATH((void)os_of(e).split_at(3), "byte index 3 is not an OsStr boundary");
}

TEST(OsStrText, ToStrAndLossy) {
    // The second literal is split because b is a hex digit and would otherwise be read as part of
    // the \xff escape before it.
    std::string good = "gr\xc3\xbc\xc3\x9f", bad =
                                                 "a\xff"
                                                 "b\xe2\x82";
    Option<Str> t = os_of(good).to_str();
    ASSERT_TRUE(t.is_some());
    EXPECT_EQ(t.value().chars, reinterpret_cast<const char*>(good.data())) << "the text is the bytes in place";
    EXPECT_TRUE(os_of(bad).to_str().is_none());
    zel::string::CowStr lg = os_of(good).to_string_lossy();
    EXPECT_TRUE(lg.is_borrowed());
    // The stray \xff and the unfinished \xe2\x82 each become one replacement character. The text
    // then differs from the input, so it needs storage of its own.
    zel::string::CowStr lb = os_of(bad).to_string_lossy();
    EXPECT_TRUE(lb.is_owned());
    EXPECT_EQ(str_of(lb.as_str().as_bytes()),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(OsStrText, AsciiCaseAndComparison) {
    // The signs at the end are the direct neighbours of the ranges A-Z and a-z and catch a range
    // that is one too wide. \xc3\x89 is É, which an ASCII conversion leaves alone.
    std::string mixed = "AbZ\xc3\x89z\xff@[`{";
    EXPECT_EQ(str_of(os_of(mixed).to_ascii_lowercase().as_bytes()), "abz\xc3\x89z\xff@[`{");
    EXPECT_EQ(str_of(os_of(mixed).to_ascii_uppercase().as_bytes()), "ABZ\xc3\x89Z\xff@[`{");
    std::string a = "ABC\xff", b = "abc\xff", c = "abc\xfe";
    EXPECT_TRUE(os_of(a).eq_ignore_ascii_case(os_of(b)));
    // Folding the letters does not help here: the last bytes, \xff and \xfe, are not letters and
    // still differ.
    EXPECT_FALSE(os_of(b).eq_ignore_ascii_case(os_of(c)));
    std::string head = mixed.substr(0, 3);
    EXPECT_TRUE(os_of(head).is_ascii());
    EXPECT_FALSE(os_of(mixed).is_ascii());
    // Byte order, unsigned, a prefix first.
    std::string lo = "a\x7f", hi = "a\x80", pre = "a";
    EXPECT_LT(os_of(lo), os_of(hi));
    EXPECT_LT(os_of(pre), os_of(lo));
    EXPECT_EQ(os_of(lo), OsStr("a\x7f"));
    EXPECT_NE(os_of(lo), os_of(hi));
}

TEST(OsString, IntoStringGivesTheBytesBackIntact) {
    OsString ok = OsString::from(Str("caf\xc3\xa9"));
    // The address is noted before into_string gives the storage away, so it can be compared with
    // that of the result.
    const u8* p = ok.as_bytes().ptr;
    auto r = ok.into_string();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(str_of(r.value()), "caf\xc3\xa9");
    EXPECT_EQ(r.value().as_bytes().ptr, p) << "no copy";

    std::string bad = "x\xffy";
    OsString no = OsString::from(os_of(bad));
    const u8* q = no.as_bytes().ptr;
    auto e = no.into_string();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(str_of(e.error().as_bytes()), bad);
    // The error holds the original string in its original block, so a failed conversion loses
    // nothing and copies nothing.
    EXPECT_EQ(e.error().as_bytes().ptr, q);
}

TEST(OsString, FromOwnedTextTakesTheStorage) {
    String s = String::from(Str("name"));
    // One block is followed through String, OsString and Vec; the address stays the same because
    // each step moves the storage on.
    const u8* p = s.as_bytes().ptr;
    OsString o = OsString::from(std::move(s));
    EXPECT_EQ(o.as_bytes().ptr, p);
    EXPECT_EQ(o, OsStr("name"));
    zel::vec::Vec<u8> v = o.into_vec();
    EXPECT_EQ(v.data(), p);
    EXPECT_EQ(v.len(), 4u);
    OsString back = OsString::from_vec(std::move(v));
    EXPECT_EQ(back.as_os_str(), OsStr("name"));
}

TEST(OsString, TextSinkAppends) {
    // The string starts with a byte that is not valid text, so the sink has to append without
    // caring what is already there.
    OsString o = OsString::from(OsStr("\xff"));
    ASSERT_EQ(zel::write<"{}-{}{}">(o.as_write(), 42, U'\u00e9', Str("x")), zel::fmt::OK);
    EXPECT_EQ(str_of(o.as_bytes()),
              "\xff"
              "42-\xc3\xa9x");
    // Far longer than the seven bytes held so far: the \xff, then "42-", the two bytes of é and
    // the x.
    std::string big(5000, 'q');
    ASSERT_EQ(zel::write<"{}">(o.as_write(), Str(reinterpret_cast<const u8*>(big.data()), big.size())), zel::fmt::OK);
    EXPECT_EQ(o.len(), 1 + 6 + 5000u);
    EXPECT_GE(o.capacity(), o.len());
    o.push(OsStr("!"));
    EXPECT_EQ(o.as_bytes()[o.len() - 1], '!');
}

}  // namespace
