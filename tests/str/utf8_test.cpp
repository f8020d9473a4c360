// The named edge cases of UTF-8 validation, chunks, lossy and owned
// conversions, character counting, UTF-16 decoding and the slicing panics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/str/count.hpp"
#include "zel/base/str/lossy.hpp"
#include "zel/base/str/slice_error.hpp"
#include "zel/base/str/utf16.hpp"

namespace {

using zel::Bytes;
using zel::Str;
using zel::u16;
using zel::u8;
using zel::usize;
using zel::string::String;

// The view does not own its bytes, so the string must outlive it. A temporary is good only until
// the end of the full expression that holds the call.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text(Str s) { return std::string(s.chars, s.len); }
std::string text(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// ------------------------------------------------------------ validation

struct ValidationCase {
    // Shown when a check fails, to tell which case it was.
    const char* name;
    std::string in;
    bool ok;
    // Length of the good prefix before the error. Not looked at when ok is true.
    usize valid_len;
    int invalid_len;  // -1: absent
};

TEST(Utf8Validation, EdgeCases) {
    // The error length covers only the bytes that could still begin a character. F0 9F 98 41 gives
    // 3, but E0 80 80 gives 1, because 80 is already out of range after E0. The same holds for ED
    // A0 and F4 90. A sequence that is good so far but cut by the end of input has no length.
    const ValidationCase cases[] = {
        {"empty", "", true, 0, 0},
        {"ascii", "plain ascii text", true, 0, 0},
        {"every width", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, 0, 0},
        {"highest scalar", "\xF4\x8F\xBF\xBF", true, 0, 0},
        {"last before surrogates", "\xED\x9F\xBF", true, 0, 0},
        {"overlong NUL", "\xC0\x80", false, 0, 1},
        {"E0 with second byte below A0", "\xE0\x80\x80", false, 0, 1},
        {"cut two of three", "\xE2\x82", false, 0, -1},
        {"surrogate", "\xED\xA0\x80", false, 0, 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, 1},
        {"fourth byte not continuation", "\xF0\x9F\x98\x41", false, 0, 3},
        {"third byte not continuation", "ab\xE2\x82\x41", false, 2, 2},
        {"Hello then FF", "Hello\xFF", false, 5, 1},
        {"lone continuation", "x\x80", false, 1, 1},
        {"F5 lead", "\xF5\x80\x80\x80", false, 0, 1},
        {"cut four at three", "ok\xF0\x9F\x98", false, 2, -1},
        {"cut lead only", "\xF0", false, 0, -1},
        {"two-byte then ASCII", "\xC3\x41", false, 0, 1},
    };
    for (const auto& c : cases) {
        auto r = zel::str::from_utf8(bytes_of(c.in));
        // This must stop the test on a mismatch, since the code below reads either the value or
        // the error depending on c.ok.
        ASSERT_EQ(r.is_ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text(r.value()), c.in) << c.name;
            continue;
        }
        EXPECT_EQ(r.error().valid_up_to(), c.valid_len) << c.name;
        ASSERT_EQ(r.error().error_len().is_some(), c.invalid_len >= 0) << c.name;
        if (c.invalid_len >= 0) {
            EXPECT_EQ(r.error().error_len().value(), c.invalid_len) << c.name;
        }
        // The prefix up to the error is valid.
        EXPECT_TRUE(zel::str::from_utf8(bytes_of(c.in.substr(0, c.valid_len))).is_ok()) << c.name;
    }
}

TEST(Utf8Validation, WidthTableFollowsTheLeadByteRanges) {
    for (int b = 0; b < 256; ++b) {
        // The tests run upwards, so each one relies on those before it having failed. Width 0
        // marks bytes that cannot lead a character: the continuation bytes 80 to BF, C0 and C1,
        // which could only start overlong forms, and F5 upwards, which would go beyond U+10FFFF.
        usize want = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
        EXPECT_EQ(zel::str::validations::utf8_char_width(static_cast<u8>(b)), want) << "byte " << b;
    }
}

// An error long after the start and after long ASCII runs: the two-word
// path must stop exactly at the first non-ASCII byte whatever the alignment.
TEST(Utf8Validation, ErrorsAfterLongAsciiRuns) {
    alignas(8) static u8 buf[600];
    for (usize off = 0; off < 8; ++off) {
        // Positions 15, 16 and 17 lie around the end of the first 16-byte step, and the others put
        // the error at the very start or after many steps. The highest index written is 7 + 500 +
        // 1 = 508, well inside the buffer.
        for (usize at : {usize{0}, usize{15}, usize{16}, usize{17}, usize{255}, usize{500}}) {
            // Wipes the two bad bytes of the previous round, which would otherwise be found first.
            std::memset(buf, 'a', sizeof buf);
            buf[off + at] = 0xE2;
            buf[off + at + 1] = 0x28;  // not a continuation byte
            auto r = zel::str::from_utf8(Bytes(buf + off, 590 - off));
            ASSERT_TRUE(r.is_err()) << off << " " << at;
            // The position counts from the start of the view, not of the buffer, so it is the same
            // for each offset.
            EXPECT_EQ(r.error().valid_up_to(), at) << off << " " << at;
            // The byte 28 cannot follow E2, so only the lead byte is in error and 28 itself is
            // plain ASCII.
            EXPECT_EQ(r.error().error_len().value(), 1) << off << " " << at;
        }
    }
}

// ----------------------------------------------------------------- chunks

TEST(Utf8Chunks, SplitIntoValidAndInvalidParts) {
    struct Case {
        std::string in;
        std::vector<std::pair<std::string, std::string>> chunks;
    };
    // A chunk is a valid run followed by at most one invalid sequence. After F0 9F 98 the byte 41
    // is not swallowed but opens the next chunk, giving "Ac". ED A0 80 falls into three chunks
    // because A0 cannot follow ED. Some literals are split since a hex escape would take a
    // following letter such as b or c as another digit.
    const Case cases[] = {
        {"", {}},
        {"abc\xC3\xA9", {{"abc\xC3\xA9", ""}}},
        {"\xC0\x80", {{"", "\xC0"}, {"", "\x80"}}},
        {"a\xF0\x9F\x98", {{"a", "\xF0\x9F\x98"}}},
        {"a\xFF"
         "b\xF0\x9F\x98\x41"
         "c",
         {{"a", "\xFF"}, {"b", "\xF0\x9F\x98"}, {"Ac", ""}}},
        {"\xED\xA0\x80z", {{"", "\xED"}, {"", "\xA0"}, {"", "\x80"}, {"z", ""}}},
        {"x\xE2\x82", {{"x", "\xE2\x82"}}},
    };
    for (const auto& c : cases) {
        zel::str::lossy::Utf8Chunks it = zel::str::utf8_chunks(bytes_of(c.in));
        std::vector<std::pair<std::string, std::string>> got;
        for (auto ch = it.next(); ch.is_some(); ch = it.next())
            got.emplace_back(text(ch.value().valid()), text(ch.value().invalid()));
        EXPECT_EQ(got, c.chunks) << "input of " << c.in.size() << " bytes";
        // Asking again after the end must give nothing again, with no bytes left over.
        EXPECT_TRUE(it.next().is_none());
        EXPECT_EQ(it.remainder().len, 0u);
    }
}

// ------------------------------------------------------------------ lossy

TEST(Utf8Lossy, BorrowsValidInputAndReplacesEachInvalidPart) {
    struct Case {
        std::string in;
        std::string out;
    };
    // EF BF BD is U+FFFD, written once for each invalid sequence and not once for each byte. The
    // cut F0 9F 98 gives one of them, while ED A0 80 is three separate errors and gives three.
    const Case cases[] = {
        {"", ""},
        {"h\xC3\xA9llo", "h\xC3\xA9llo"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\xF0\x9F\x98", "a\xEF\xBF\xBD"},
        {"Hello\xFF", "Hello\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x41",
         "\xEF\xBF\xBD"
         "A"},
        {"a\xED\xA0\x80"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        Bytes in = bytes_of(c.in);
        zel::string::CowStr s = String::from_utf8_lossy(in);
        EXPECT_EQ(text(s.as_str()), c.out);
        bool valid = zel::str::from_utf8(in).is_ok();
        EXPECT_EQ(s.is_borrowed(), valid);
        // The address is compared only for text with bytes in it; for empty input just the
        // borrowed state is checked.
        if (valid && !c.in.empty()) {
            EXPECT_EQ(s.as_str().bytes(), in.ptr);
        }
    }
}

TEST(Utf8Lossy, CowStrMovesAndTurnsOwned) {
    std::string in = "ab\xFF";
    zel::string::CowStr a = String::from_utf8_lossy(bytes_of(in));
    // The FF byte needs a replacement, so this text has storage of its own, which the moves below
    // can follow.
    ASSERT_TRUE(a.is_owned());
    zel::string::CowStr b = std::move(a);
    // Reading a after the move is intended: a moved-from CowStr must be left as an empty borrowed
    // text, without a hold on the storage that b now owns.
    EXPECT_TRUE(a.is_borrowed());
    EXPECT_EQ(a.as_str().len, 0u);
    EXPECT_EQ(text(b.as_str()), "ab\xEF\xBF\xBD");
    // Taken before into_owned, as b no longer has the storage afterwards.
    const u8* storage = b.as_str().bytes();
    String owned = b.into_owned();
    EXPECT_EQ(owned.data(), storage) << "an owned text is moved, not copied";
    EXPECT_TRUE(b.is_borrowed());

    std::string valid = "valid";
    zel::string::CowStr c = String::from_utf8_lossy(bytes_of(valid));
    ASSERT_TRUE(c.is_borrowed());
    // The borrowed form is marked by a capacity word no allocation reaches.
    usize first_word;
    // Copies the first word of the object to look at its layout without an aliasing cast. The
    // check ties the test to the capacity being stored first and to a 64-bit usize; moving that
    // member breaks it.
    std::memcpy(&first_word, &c, sizeof first_word);
    EXPECT_EQ(first_word, usize{1} << 63);
    String copy = c.into_owned();
    // The bytes of a borrowed text belong to the std::string, so an owned String must have storage
    // elsewhere.
    EXPECT_NE(copy.data(), reinterpret_cast<const u8*>(valid.data()));
    EXPECT_EQ(text(copy.as_str()), "valid");
}

// ----------------------------------------------------- owned conversions

zel::vec::Vec<u8> vec_of(const std::string& s) { return zel::vec::Vec<u8>::from(bytes_of(s)); }

TEST(OwnedUtf8, ValidVectorsBecomeTheStringWithoutCopy) {
    zel::vec::Vec<u8> v = vec_of("h\xC3\xA9llo");
    // Address and capacity are noted before the move. If both are the same in the String, the
    // vector's allocation was taken over whole.
    const u8* storage = v.data();
    usize cap = v.capacity();
    auto r = String::from_utf8(std::move(v));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().data(), storage);
    EXPECT_EQ(r.value().capacity(), cap);
    EXPECT_EQ(text(r.value().as_str()), "h\xC3\xA9llo");

    zel::vec::Vec<u8> w = vec_of("plain");
    // The same address is followed through two steps, from vector to String and back to a vector.
    storage = w.data();
    String s = String::from_utf8_lossy_owned(std::move(w));
    EXPECT_EQ(s.data(), storage);
    zel::vec::Vec<u8> back = s.into_bytes();
    EXPECT_EQ(back.data(), storage);
    EXPECT_EQ(back.len(), 5u);
    // into_bytes gives the storage away, so the String must be left empty.
    EXPECT_EQ(s.len(), 0u);
}

TEST(OwnedUtf8, InvalidVectorsKeepTheirBytes) {
    // The "!" behind the bad byte shows that the error keeps the whole input and not just the
    // valid five bytes.
    auto r = String::from_utf8(vec_of("Hello\xFF!"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().utf8_error().valid_up_to(), 5u);
    EXPECT_EQ(r.error().utf8_error().error_len().value(), 1);
    EXPECT_EQ(text(r.error().as_bytes()), "Hello\xFF!");
    zel::vec::Vec<u8> back = r.error().into_bytes();
    EXPECT_EQ(text(back.as_slice()), "Hello\xFF!");

    // The input ends inside a four-byte character, so there is no error length. The lossy text
    // still gets one replacement for the three bytes.
    auto r2 = String::from_utf8(vec_of("a\xF0\x9F\x98"));
    ASSERT_TRUE(r2.is_err());
    EXPECT_TRUE(r2.error().utf8_error().error_len().is_none());
    EXPECT_EQ(text(r2.error().into_utf8_lossy().as_str()), "a\xEF\xBF\xBD");

    String s = String::from_utf8_lossy_owned(vec_of("\xC0\x80"));
    EXPECT_EQ(text(s.as_str()), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// --------------------------------------------------------------- counting

usize general(Str s) { return zel::str::count::char_count_general_case(s.bytes(), s.len); }

TEST(CharCount, NamedCases) {
    // 32 bytes are four 8-byte words, a single group for the word counter.
    std::string ascii(32, 'x');
    EXPECT_EQ(zel::str::count::do_count_chars(Str(ascii.data(), 32)), 32u);
    std::string emoji;
    // 16 characters of four bytes fill 64 bytes, of which only every fourth may be counted.
    for (int i = 0; i < 16; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(zel::str::count::do_count_chars(Str(emoji.data(), emoji.size())), 16u);
    EXPECT_EQ(zel::str::count::count_chars(Str("h\xC3\xA9llo")), 5u);
    EXPECT_EQ(zel::str::count::count_chars(Str("")), 0u);
}

// Every head length and many body lengths, around the 4-word groups and the
// 192-word folds, over text of every character width.
TEST(CharCount, WordCounterEqualsGeneralCase) {
    std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // 11 bytes, 5 characters
    std::string big;
    while (big.size() < 200 * 8 * 2 + 64) big += unit;
    // Big grows in steps of 11 until it has at least 3264 bytes, so it ends at 3267 and fits here.
    // The furthest read is offset 7 plus 3075 bytes, which stays within the copied text.
    alignas(8) static char buf[4096];
    std::memcpy(buf, big.data(), big.size());
    for (usize off = 0; off < 8; ++off) {
        // The lengths lie around 32 and 64 bytes, around one fold at 8 * 192 = 1536 bytes, and
        // just past two folds at 3072. Those that are not multiples of 8 leave a tail shorter than
        // a word.
        for (usize n : {31u, 32u, 33u, 39u, 40u, 63u, 64u, 65u, 100u, 8u * 192 - 1, 8u * 192, 8u * 192 + 7,
                        8u * 200 + 5, 8u * 384 + 3, 3000u}) {
            // The cut ignores characters: offset 2, for instance, starts on the second byte of a
            // two-byte one. The test therefore asks only that the counters agree, not for a fixed
            // number.
            Str s(buf + off, n);
            EXPECT_EQ(zel::str::count::do_count_chars(s), general(s)) << "offset " << off << " length " << n;
            EXPECT_EQ(zel::str::count::count_chars(s), general(s));
        }
    }
}

// Long texts of only lead bytes: every lane at its maximum through many
// folds; a lane that wrapped would lose counts of 256.
TEST(CharCount, LaneCountersFoldBeforeOverflow) {
    // In ASCII each byte is a character, so each word adds one to all eight lanes. A byte lane
    // holds at most 255, hence the sums must be folded out before that; 2^20 bytes are 131072
    // words.
    std::vector<char> ascii(1 << 20, 'q');
    EXPECT_EQ(zel::str::count::do_count_chars(Str(ascii.data(), ascii.size())), ascii.size());
    std::vector<char> two;
    // D0 96 is one two-byte character, so only half of the 100000 bytes count.
    for (int i = 0; i < 50000; ++i) {
        two.push_back('\xD0');
        two.push_back('\x96');
    }
    EXPECT_EQ(zel::str::count::do_count_chars(Str(two.data(), two.size())), 50000u);
}

// ----------------------------------------------------------------- UTF-16

TEST(Utf16, NamedCases) {
    using K = zel::string::FromUtf16Error::Kind;
    // A high surrogate must be followed by a low one, and 0x0061 is not.
    const u16 lone[] = {0xD800, 0x0061};
    auto r = String::from_utf16(zel::Slice<const u16>(lone, 2));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind, K::LoneSurrogate);
    // Only the surrogate is replaced. The unit after it is decoded on its own and must not be lost
    // with it.
    EXPECT_EQ(text(String::from_utf16_lossy(zel::Slice<const u16>(lone, 2)).as_str()),
              "\xEF\xBF\xBD"
              "a");

    // The first two bytes are the unit 0x0061, and the single byte left over becomes one
    // replacement character.
    const u8 three[] = {0x61, 0x00, 0x62};
    EXPECT_EQ(text(String::from_utf16le_lossy(Bytes(three, 3)).as_str()), "a\xEF\xBF\xBD");
    // Read big-endian the first pair is 0x6100, a good character, so the odd length is the only
    // thing wrong here.
    auto odd = String::from_utf16be(Bytes(three, 3));
    ASSERT_TRUE(odd.is_err());
    EXPECT_EQ(odd.error().kind, K::OddBytes);

    // U+1F600 as a pair, then U+00E9, in both byte orders.
    const u8 le[] = {0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00};
    // The bytes are swapped within each unit, but the high surrogate D83D still comes before DE00.
    const u8 be[] = {0xD8, 0x3D, 0xDE, 0x00, 0x00, 0xE9};
    auto a = String::from_utf16le(Bytes(le, 6));
    auto b = String::from_utf16be(Bytes(be, 6));
    ASSERT_TRUE(a.is_ok() && b.is_ok());
    EXPECT_EQ(text(a.value().as_str()), "\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(text(b.value().as_str()), "\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(text(String::from_utf16be_lossy(Bytes(be, 6)).as_str()), "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(Utf16, DecoderReportsEachUnpairedSurrogate) {
    // The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is 128512. The
    // second D800 joins DFFF as 0x10000 + 0x3FF = 66559. DC00 has no high surrogate before it and
    // DBFF has nothing after it. The expected texts below are in decimal.
    const u16 units[] = {0xDC00, 0xD83D, 0xDE00, 0xD800, 0xD800, 0xDFFF, 0x41, 0xDBFF};
    auto d = zel::char_::decode::decode_utf16(zel::Slice<const u16>(units, 8));
    std::vector<std::string> got;
    for (auto c = d.next(); c.is_some(); c = d.next())
        got.push_back(c.value().is_ok() ? "U+" + std::to_string(static_cast<unsigned>(c.value().value()))
                                        : "err " + std::to_string(c.value().error().unpaired_surrogate()));
    // Pairs join; a high surrogate before another high one is reported
    // alone and the next one still pairs.
    const std::vector<std::string> want = {"err 56320", "U+128512", "err 55296", "U+66559", "U+65", "err 56319"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(d.remaining(), 0u);
}

// ------------------------------------------------------- slicing misuse

TEST(SliceBoundaries, CharBoundaries) {
    Str s("h\xC3\xA9llo");
    // One entry for each index from 0 to the length of 6. Only index 2, the second byte of the
    // two-byte character, is false; the end of the text counts as a boundary.
    const bool want[] = {true, true, false, true, true, true, true};
    for (usize i = 0; i <= s.len; ++i) EXPECT_EQ(zel::str::is_char_boundary(s, i), want[i]) << i;
    // An index past the end gives a plain false and not a panic.
    EXPECT_FALSE(zel::str::is_char_boundary(s, 7));
}

// Puts a backslash before regex characters so that a message matches literally. The texts hold
// parentheses and dots, as in "(bytes 1..3 of string)", which would otherwise be read as a group
// and as wildcards.
std::string regex_escape(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::strchr("\\.^$|()[]{}*+?", c)) r += '\\';
        r += c;
    }
    return r;
}

// The panic reports the caller's location and the first problem found.
TEST(SliceErrorDeathTest, MessagesInOrder) {
    static constexpr zel::panic::Location here{Str("caller.ovl"), 7, 3};
    Str s("h\xC3\xA9llo");  // 'é' is bytes 1 and 2
    struct Case {
        usize begin, end;
        std::string message;
    };
    // Most cases break two rules, to fix the order of the checks: bounds first, then begin against
    // end, then character boundaries. {9, 1} is also reversed but reports the bounds, {2, 7}
    // starts inside a character but reports the end, and {5, 2} ends inside one but reports the
    // reversed range. The start is named before the end.
    const Case cases[] = {
        {9, 1, "start byte index 9 is out of bounds for string of length 6"},
        {2, 7, "end byte index 7 is out of bounds for string of length 6"},
        {4, 3, "byte range starts at 4 but ends at 3"},
        {5, 2, "byte range starts at 5 but ends at 2"},
        {2, 4, "start byte index 2 is not a char boundary; it is inside '\xC3\xA9' (bytes 1..3 of string)"},
        {0, 2, "end byte index 2 is not a char boundary; it is inside '\xC3\xA9' (bytes 1..3 of string)"},
    };
    // The character is shown in its Debug form, escaped where needed.
    EXPECT_DEATH(
        zel::str::slice_error_fail(Str("a\xCC\x81"
                                       "b"),
                                   2, 3, &here),
        regex_escape("start byte index 2 is not a char boundary; it is inside '\\u{301}' (bytes 1..3 of string)"));
    for (const auto& c : cases) {
        // The thread name and number vary from run to run, so they are matched by pattern.
        // Location and message are fixed, and the newline after the message makes sure that
        // nothing follows it on the line.
        EXPECT_DEATH(zel::str::slice_error_fail(s, c.begin, c.end, &here),
                     "^\nthread '[^']+' \\([0-9]+\\) panicked at caller\\.ovl:7:3:\n" + regex_escape(c.message) + "\n")
            << c.message;
    }
}

}  // namespace
