// Unsigned integers from text: what is accepted, why the rest is not, and
// the values, with glibc's strtoull as the oracle for accepted decimal and
// hexadecimal text and the type's limits for the overflow edge.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <limits>
#include <string>

#include "zel/base/num/parse.hpp"

namespace {

using zel::num::IntErrorKind;

// The byte view points into s, which outlives the call even when it was built from a literal at
// the call site.
template <typename T> zel::Result<T, zel::num::ParseIntError> parse(const std::string& s, zel::u32 radix) {
    return zel::num::from_str_radix<T>(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()), radix);
}

TEST(ParseUnsigned, Accepted) {
    // The oracle is usable only for text already known to be acceptable. strtoull skips leading
    // spaces, takes a minus sign and stops quietly at a non-digit, so is_ok is asserted before the
    // values are compared.
    const char* cases[] = {"0", "7", "+7", "000123", "+0", "100000", "18446744073709551615", "+18446744073709551615"};
    for (const char* s : cases) {
        auto r = parse<zel::u64>(s, 10);
        ASSERT_TRUE(r.is_ok()) << s;
        EXPECT_EQ(r.value(), strtoull(s, nullptr, 10)) << s;
    }
    const char* hex[] = {"ff", "FF", "+dEaDbEeF", "0", "ffffffffffffffff"};
    for (const char* s : hex) {
        auto r = parse<zel::u64>(s, 16);
        ASSERT_TRUE(r.is_ok()) << s;
        EXPECT_EQ(r.value(), strtoull(s, nullptr, 16)) << s;
    }
    EXPECT_EQ(parse<zel::u32>("zZ", 36).value(), 35u * 36 + 35);
    EXPECT_EQ(parse<zel::u8>("11111111", 2).value(), 255);
}

TEST(ParseUnsigned, Rejected) {
    struct {
        const char* text;
        IntErrorKind kind;
    } cases[] = {
        {"", IntErrorKind::Empty},
        {"+", IntErrorKind::InvalidDigit},
        {"-", IntErrorKind::InvalidDigit},
        {"-1", IntErrorKind::InvalidDigit},
        {"-0", IntErrorKind::InvalidDigit},
        {"++1", IntErrorKind::InvalidDigit},
        {" 1", IntErrorKind::InvalidDigit},
        {"1 ", IntErrorKind::InvalidDigit},
        {"1\n", IntErrorKind::InvalidDigit},
        {"1_000", IntErrorKind::InvalidDigit},
        {"0x10", IntErrorKind::InvalidDigit},
        {"max", IntErrorKind::InvalidDigit},
        {"3e5", IntErrorKind::InvalidDigit},
        {"1a", IntErrorKind::InvalidDigit},
        {"\xd9\xa1", IntErrorKind::InvalidDigit},  // ARABIC-INDIC DIGIT ONE
        {"18446744073709551616", IntErrorKind::PosOverflow},
        {"99999999999999999999999", IntErrorKind::PosOverflow},
    };
    // Kinds are compared with the table because strtoull would read "1a" as 1 and "-1" as a
    // wrapped value. The first overflowing row is 2^64, one past the u64 maximum.
    for (auto& c : cases) {
        auto r = parse<zel::u64>(c.text, 10);
        ASSERT_TRUE(r.is_err()) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
    }
    EXPECT_EQ(parse<zel::u8>("256", 10).error().kind, IntErrorKind::PosOverflow);
    // Whether a character is a digit depends on the radix: 9 is none in octal, so this is an
    // invalid digit although 9 would fit a u8.
    EXPECT_EQ(parse<zel::u8>("9", 8).error().kind, IntErrorKind::InvalidDigit);
    EXPECT_EQ(parse<zel::u8>("g", 16).error().kind, IntErrorKind::InvalidDigit);
}

// The largest value and one past it, for each width.
template <typename T> void overflow_edge() {
    // to_string has no overload for 8-bit or 16-bit types; they promote to int, so the u8 maximum
    // becomes "255" and not a character.
    std::string max = std::to_string(std::numeric_limits<T>::max());
    EXPECT_EQ(parse<T>(max, 10).value(), std::numeric_limits<T>::max());
    // max + 1 in decimal, computed digit by digit.
    std::string next = max;
    // The successor is built as text because T cannot hold it. Trailing 9s turn to 0 and the carry
    // moves left, so "199" would become "200".
    int i = static_cast<int>(next.size()) - 1;
    while (i >= 0 && next[i] == '9') next[i--] = '0';
    // A negative index means that all digits were 9, and the carry becomes a new leading 1, as in
    // "99" to "100". Otherwise the digit reached is below 9 and is simply raised: "255" to "256".
    if (i < 0) next.insert(next.begin(), '1');
    else ++next[i];
    EXPECT_EQ(parse<T>(next, 10).error().kind, IntErrorKind::PosOverflow) << next;
}

TEST(ParseUnsigned, OverflowEdge) {
    overflow_edge<zel::u8>();
    overflow_edge<zel::u16>();
    overflow_edge<zel::u32>();
    overflow_edge<zel::u64>();
    overflow_edge<zel::usize>();
}

}  // namespace
