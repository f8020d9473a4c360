// Integers, booleans and characters from text: every width, signed and
// unsigned, every radix, against Python's int(text, base) (the generated
// case file); the error values' texts and Debug forms; the radix panic and
// the unreachable kinds of a conversion error; the C++ front end.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/num/parse.hpp"
#include "zel/system/panic/catch_unwind.hpp"

namespace {

using zel::i128;
using zel::u128;
using zel::num::IntErrorKind;
using zel::num::ParseIntError;

// Copies by explicit length, so a zero byte inside the text would not cut it short. The result
// owns its characters, which lets display and debug pass the temporary returned by format and
// still hand back a valid string.
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
template <typename T> std::string display(const T& v) { return text(zel::format<"{}">(v)); }
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }

// Turns a panic into a comparable string. A closure that returns normally yields the marker "<no
// panic>", so an expected panic that does not happen shows up as a plain text mismatch, and the
// same helper can assert that nothing panicked.
std::string panic_of(const std::function<void()>& f) {
    auto r = zel::catch_unwind(f);
    if (!r.is_err()) return "<no panic>";
    zel::Str t = r.error().text();
    return std::string(t.chars, t.len);
}

// The view borrows the storage of s and owns nothing. A temporary argument lives to the end of the
// full expression, so passing the result straight into a parse call works, but keeping it in a
// variable after such a call would leave it dangling.
zel::Bytes bytes(const std::string& s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }

std::string to_dec(i128 v) {
    if (v == 0) return "0";
    bool neg = v < 0;
    // The magnitude is taken in unsigned arithmetic because the most negative i128 has no positive
    // counterpart and negating it as signed would overflow. Here u128(0) - u128(-5) wraps to 5,
    // and the minimum gives 2^127.
    u128 m = neg ? u128(0) - u128(v) : u128(v);
    std::string s;
    // Digits come out lowest first, so each is put at the front: 120 builds "0", "20", "120". Zero
    // would never enter the loop and would give an empty string, hence the early return above.
    while (m) {
        s.insert(s.begin(), char('0' + int(m % 10)));
        m /= 10;
    }
    return neg ? "-" + s : s;
}
std::string to_dec(u128 m) {
    if (m == 0) return "0";
    std::string s;
    while (m) {
        s.insert(s.begin(), char('0' + int(m % 10)));
        m /= 10;
    }
    return s;
}

// The result as the case file writes it: "ok VALUE" or the kind's name.
template <typename T> std::string outcome(const zel::Result<T, ParseIntError>& r) {
    if (r.is_err()) return std::string(zel::num::error::int_error_kind_name(r.error().kind).chars,
                                       zel::num::error::int_error_kind_name(r.error().kind).len);
    // The standard trait need not cover 128-bit integers in every language mode, so i128 is named
    // as well. Without that, an i128 of -1 could take the unsigned branch and print as 2^128 - 1.
    if constexpr (std::is_signed_v<T> || std::is_same_v<T, i128>) return "ok " + to_dec(i128(r.value()));
    else return "ok " + to_dec(u128(r.value()));
}

template <typename T> std::string run(const std::string& t, zel::u32 radix) {
    return outcome(zel::num::from_ascii_bytes_radix<T>(bytes(t), radix));
}

// Maps a type name read at run time to a template instance fixed at compile time. An unlisted name
// returns a text that is neither "ok ..." nor a kind's name, so such a row fails and shows the
// name. A new width needs a line here before the case file can use it.
std::string run_type(const std::string& type, const std::string& t, zel::u32 radix) {
    if (type == "u8") return run<zel::u8>(t, radix);
    if (type == "i8") return run<zel::i8>(t, radix);
    if (type == "u16") return run<zel::u16>(t, radix);
    if (type == "i16") return run<zel::i16>(t, radix);
    if (type == "u32") return run<zel::u32>(t, radix);
    if (type == "i32") return run<zel::i32>(t, radix);
    if (type == "u64") return run<zel::u64>(t, radix);
    if (type == "i64") return run<zel::i64>(t, radix);
    if (type == "u128") return run<u128>(t, radix);
    if (type == "i128") return run<i128>(t, radix);
    return "unknown type " + type;
}

// Hex keeps spaces, control characters and non-ASCII bytes from disturbing the
// whitespace-separated rows: "2d31" becomes "-1". Empty text is written as "-", since an empty
// field would vanish when the row is split. An unpaired last hex digit is ignored.
std::string unhex(const std::string& h) {
    if (h == "-") return "";
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

TEST(ParseInt, AgreesWithPythonForEveryWidthAndRadix) {
    std::ifstream in(ZEL_INT_CASES);
    // Stops the test at once if the file did not open; the loop below would otherwise see no rows
    // and compare nothing.
    ASSERT_TRUE(in) << ZEL_INT_CASES;
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string type, hex, want, value;
        zel::u32 radix = 0;
        // A row is type, radix, hex text and outcome, with a value following only when the outcome
        // is "ok". For example "u8 16 6666 ok 255" decodes to the text "ff", and both sides of the
        // comparison become "ok 255".
        s >> type >> radix >> hex >> want;
        if (want == "ok") {
            s >> value;
            want += " " + value;
        }
        std::string t = unhex(hex);
        EXPECT_EQ(run_type(type, t, radix), want) << type << " radix " << radix << " text \"" << t << "\"";
        ++n;
    }
    // Guards against a truncated or nearly empty case file, which would pass every comparison it
    // contains while testing very little.
    EXPECT_GT(n, 1000u);
}

// The cases worth naming, and where the sign and the first digits decide.
TEST(ParseInt, EdgeCases) {
    // Each instance of run has the same signature because the result is already text, so different
    // widths share one table of plain function pointers. The order of checks is part of what is
    // tested: "256x" as u8 leaves the range at 25 * 10 + 6 and reports overflow before the x
    // counts, while "25x6" meets the x with the value still at 25 and reports an invalid digit.
    struct {
        std::string (*fn)(const std::string&, zel::u32);
        const char* text;
        zel::u32 radix;
        const char* want;
    } cases[] = {
        {run<zel::i32>, "+", 10, "InvalidDigit"},
        {run<zel::i32>, "-", 10, "InvalidDigit"},
        {run<zel::u32>, "-", 10, "InvalidDigit"},
        {run<zel::u32>, "", 10, "Empty"},
        {run<zel::u32>, "-0", 10, "InvalidDigit"},
        {run<zel::i8>, "-0", 10, "ok 0"},
        {run<zel::i8>, "-128", 10, "ok -128"},
        {run<zel::i8>, "-129", 10, "NegOverflow"},
        {run<zel::u8>, "256", 10, "PosOverflow"},
        {run<zel::u8>, "ff", 16, "ok 255"},
        {run<zel::u8>, "FF", 16, "ok 255"},
        {run<zel::u8>, "fF", 16, "ok 255"},
        {run<zel::u64>, "1ffffffffffffffff", 16, "PosOverflow"},
        {run<zel::u64>, "ffffffffffffffff", 16, "ok 18446744073709551615"},
        {run<zel::i64>, "-8000000000000000", 16, "ok -9223372036854775808"},
        {run<zel::i64>, "8000000000000000", 16, "PosOverflow"},
        {run<zel::u64>, "00000000000000000000000000000001", 16, "ok 1"},
        // The digit where the range is left is overflow unless it is not a
        // digit at all; a non-digit later does not matter.
        {run<zel::u8>, "256x", 10, "PosOverflow"},
        {run<zel::u8>, "25x6", 10, "InvalidDigit"},
        {run<zel::i8>, "-1290", 10, "NegOverflow"},
        {run<zel::u64>, "1ffffffffffffffffg", 16, "PosOverflow"},
        {run<zel::u64>, "fffffffffffffffffg", 16, "PosOverflow"},
        {run<zel::u64>, "ffffffffffffffffg", 16, "InvalidDigit"},
        // The bytes just outside the digit and letter ranges.
        {run<zel::u32>, "/", 36, "InvalidDigit"},
        {run<zel::u32>, ":", 36, "InvalidDigit"},
        {run<zel::u32>, "@", 36, "InvalidDigit"},
        {run<zel::u32>, "[", 36, "InvalidDigit"},
        {run<zel::u32>, "`", 36, "InvalidDigit"},
        {run<zel::u32>, "{", 36, "InvalidDigit"},
        {run<zel::u32>, "\xff", 36, "InvalidDigit"},
        {run<zel::u32>, "zZ", 36, "ok 1295"},
        {run<zel::u32>, "a", 10, "InvalidDigit"},
        {run<zel::u32>, "2", 2, "InvalidDigit"},
        {run<zel::u8>, "11111111", 2, "ok 255"},
        {run<zel::u8>, "100000000", 2, "PosOverflow"},
        {run<u128>, "340282366920938463463374607431768211455", 10, "ok 340282366920938463463374607431768211455"},
        {run<u128>, "340282366920938463463374607431768211456", 10, "PosOverflow"},
        {run<i128>, "-170141183460469231731687303715884105728", 10, "ok -170141183460469231731687303715884105728"},
        {run<i128>, "-170141183460469231731687303715884105729", 10, "NegOverflow"},
    };
    for (auto& c : cases) EXPECT_EQ(c.fn(c.text, c.radix), c.want) << c.text << " radix " << c.radix;
}

// The largest and smallest value and one past each, for each width and a
// few radices, written by glibc's printf where it can.
template <typename T> void range_edge() {
    using L = std::numeric_limits<T>;
    for (zel::u32 radix : {10u, 16u, 8u}) {
        SCOPED_TRACE(radix);
        char buf[64];
        // The value is passed as unsigned long long even for %lld, which is fine because the
        // maximum of a signed type is representable in both. Radix 8 is the fallthrough case, so
        // adding another radix to the loop would need its own format.
        const char* fmt = radix == 10 ? (L::is_signed ? "%lld" : "%llu") : radix == 16 ? "%llx" : "%llo";
        snprintf(buf, sizeof buf, fmt, static_cast<unsigned long long>(L::max()));
        EXPECT_EQ(zel::num::from_ascii_bytes_radix<T>(bytes(buf), radix).value(), L::max()) << buf;
        // max + 1: strtoull reads it back, and it is past T's range.
        unsigned long long next = static_cast<unsigned long long>(L::max()) + 1;
        // For a 64-bit unsigned type max + 1 wraps to 0 and has no text here, so that half is
        // skipped. For u8 it is 256, printed as "256", "100" and "400" in the three radices.
        if (next != 0) {
            // Decimal switches to %llu because for a 64-bit signed type next is 2^63, which %lld
            // would print as a negative number.
            snprintf(buf, sizeof buf, radix == 10 ? "%llu" : fmt, next);
            // Confirms that the buffer really holds next, so a formatting mistake is not mistaken
            // for a parser result.
            EXPECT_EQ(strtoull(buf, nullptr, static_cast<int>(radix)), next);
            EXPECT_EQ(zel::num::from_ascii_bytes_radix<T>(bytes(buf), radix).error().kind, IntErrorKind::PosOverflow)
                << buf;
        }
        if constexpr (L::is_signed) {
            // The magnitude of the minimum is one more than the maximum, so it is held unsigned
            // and the minus sign is written in the format itself. For i8 this gives "-128", "-80"
            // and "-200", all accepted, and mag + 1 gives "-129", "-81" and "-201", all too small.
            // Even for 64 bits mag + 1 is 2^63 + 1 and does not wrap.
            unsigned long long mag = static_cast<unsigned long long>(L::max()) + 1;
            snprintf(buf, sizeof buf, radix == 10 ? "-%llu" : radix == 16 ? "-%llx" : "-%llo", mag);
            EXPECT_EQ(zel::num::from_ascii_bytes_radix<T>(bytes(buf), radix).value(), L::min()) << buf;
            snprintf(buf, sizeof buf, radix == 10 ? "-%llu" : radix == 16 ? "-%llx" : "-%llo", mag + 1);
            EXPECT_EQ(zel::num::from_ascii_bytes_radix<T>(bytes(buf), radix).error().kind, IntErrorKind::NegOverflow)
                << buf;
        }
    }
}

TEST(ParseInt, RangeEdgesOfEveryWidth) {
    range_edge<zel::u8>();
    range_edge<zel::i8>();
    range_edge<zel::u16>();
    range_edge<zel::i16>();
    range_edge<zel::u32>();
    range_edge<zel::i32>();
    range_edge<zel::u64>();
    range_edge<zel::i64>();
    // These can be distinct types from the fixed-width ones of equal size, as on LP64 Linux where
    // uint64_t is unsigned long, and would then be separate template instances.
    range_edge<unsigned long long>();
    range_edge<long long>();
}

// Every radix around the length where overflow becomes possible: n digits
// (radix^n <= u64 max < radix^(n+1)) always fit; radix^n and the largest
// number of n + 1 digits fit or overflow as exact arithmetic says.
TEST(ParseInt, LongestValuesOfEveryRadix) {
    for (zel::u32 radix = 2; radix <= 36; ++radix) {
        u128 p = 1;
        int n = 0;
        // Comparing against max / radix asks whether one more multiplication still fits. Radix 10
        // stops with p = 10^19 and n = 19, radix 2 with p = 2^63 and n = 63.
        while (p <= std::numeric_limits<zel::u64>::max() / radix) {
            p *= radix;
            ++n;
        }
        // p = radix^n <= u64 max < radix^(n+1)
        std::string all(n, "0123456789abcdefghijklmnopqrstuvwxyz"[radix - 1]);
        // A run of n highest digits equals radix^n - 1, so nineteen 9s give 10^19 - 1. The next
        // check, a 1 with n zeros, is radix^n itself.
        EXPECT_EQ(zel::num::from_ascii_bytes_radix<zel::u64>(bytes(all), radix).value(), zel::u64(p - 1)) << radix;
        EXPECT_EQ(zel::num::from_ascii_bytes_radix<zel::u64>(bytes("1" + std::string(n, '0')), radix).value(),
                  zel::u64(p))
            << radix;
        // The loop ended because this product is above the u64 maximum, so it needs the wider
        // type, and a 1 with n + 1 zeros must overflow in each radix.
        u128 pn = p * radix;
        EXPECT_EQ(zel::num::from_ascii_bytes_radix<zel::u64>(bytes("1" + std::string(n + 1, '0')), radix).error().kind,
                  IntErrorKind::PosOverflow)
            << radix;
        std::string top = std::string(n + 1, "0123456789abcdefghijklmnopqrstuvwxyz"[radix - 1]);
        auto t = zel::num::from_ascii_bytes_radix<zel::u64>(bytes(top), radix);
        // The n + 1 highest digits give pn - 1, which fits only when pn is exactly 2^64, that is
        // for radix 2, 4 and 16: sixteen f digits are the u64 maximum. In radix 10 twenty 9s
        // overflow.
        if (pn - 1 > std::numeric_limits<zel::u64>::max()) EXPECT_EQ(t.error().kind, IntErrorKind::PosOverflow) << radix;
        else EXPECT_EQ(t.value(), zel::u64(pn - 1)) << radix;
    }
}

TEST(ParseInt, RadixOutsideTwoToThirtySixPanics) {
    for (zel::u32 radix : {0u, 1u, 37u, 100u, 4294967295u}) {
        // The text is valid in any permitted radix above 1, so only the radix can cause the panic.
        EXPECT_EQ(panic_of([&] { (void)zel::num::from_ascii_bytes_radix<zel::u32>(bytes("1"), radix); }),
                  "from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found " + std::to_string(radix));
        // Empty text would otherwise be an Empty error, so a panic here shows that the radix is
        // checked before the text. The message names from_ascii_bytes_radix even when the call
        // enters through from_str_radix.
        EXPECT_EQ(panic_of([&] { (void)zel::num::from_str_radix<zel::i8>(zel::Str(""), radix); }),
                  "from_ascii_bytes_radix: radix must lie in the range `[2, 36]` - found " + std::to_string(radix));
    }
    // The upper bound is inclusive, and z, worth 35, is a digit in radix 36 alone.
    EXPECT_EQ(panic_of([] { (void)zel::num::from_ascii_bytes_radix<zel::u32>(bytes("z"), 36); }), "<no panic>");
}

TEST(ParseInt, HexInstanceOfTheLibrary) {
    EXPECT_EQ(zel::num::from_ascii_bytes_radix_impl_u64(bytes("7fff5a3b2000"), 16).value(), 0x7fff5a3b2000u);
    EXPECT_EQ(zel::num::from_ascii_bytes_radix_impl_u64(bytes("FFFFFFFFFFFFFFFF"), 16).value(), ~zel::u64(0));
    EXPECT_EQ(zel::num::from_ascii_bytes_radix_impl_u64(bytes("10000000000000000"), 16).error().kind,
              IntErrorKind::PosOverflow);
    // A minus sign after digits is just another non-digit; it does not end the number and leave
    // 7fff as the result.
    EXPECT_EQ(zel::num::from_ascii_bytes_radix_impl_u64(bytes("7fff-"), 16).error().kind, IntErrorKind::InvalidDigit);
    EXPECT_EQ(zel::num::from_ascii_bytes_radix_impl_u64(bytes(""), 16).error().kind, IntErrorKind::Empty);
}

TEST(IntErrors, TextsAndDebugForms) {
    struct {
        IntErrorKind kind;
        const char* text;
        const char* name;
    } kinds[] = {
        {IntErrorKind::Empty, "cannot parse integer from empty string", "Empty"},
        {IntErrorKind::InvalidDigit, "invalid digit found in string", "InvalidDigit"},
        {IntErrorKind::PosOverflow, "number too large to fit in target type", "PosOverflow"},
        {IntErrorKind::NegOverflow, "number too small to fit in target type", "NegOverflow"},
        {IntErrorKind::Zero, "number would be zero for non-zero type", "Zero"},
        {IntErrorKind::NotAPowerOfTwo, "number is not a power of two", "NotAPowerOfTwo"},
    };
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        auto& k = kinds[i];
        // Ties the table order to the enum's numeric values, so reordering the enumerators or
        // inserting one fails here until the rows follow.
        EXPECT_EQ(static_cast<size_t>(k.kind), i);
        ParseIntError e{k.kind};
        EXPECT_EQ(display(e), k.text);
        EXPECT_EQ(debug(e), std::string("ParseIntError { kind: ") + k.name + " }");
        EXPECT_EQ(text(zel::format<"{:#?}">(e)), std::string("ParseIntError {\n    kind: ") + k.name + ",\n}");
        EXPECT_EQ(debug(k.kind), k.name);
        // The first two kinds, Empty and InvalidDigit, are left out because displaying them in a
        // TryFromIntError panics, as the next test expects.
        if (i >= 2) {
            zel::num::TryFromIntError c{k.kind};
            EXPECT_EQ(display(c), k.text);
            EXPECT_EQ(debug(c), std::string("TryFromIntError(") + k.name + ")");
        }
    }
    // A text like any other: width, fill and precision apply.
    EXPECT_EQ(text(zel::format<"[{:>32}]">(ParseIntError{IntErrorKind::InvalidDigit})),
              "[   invalid digit found in string]");
    // Precision cuts the text to seven characters, "number" and its trailing space. In the width
    // case above, a text of 29 characters is filled to 32 with three leading spaces.
    EXPECT_EQ(text(zel::format<"[{:.7}]">(zel::num::TryFromIntError{IntErrorKind::PosOverflow})), "[number ]");
}

TEST(IntErrors, ConversionErrorOfAParsingKindIsUnreachable) {
    for (IntErrorKind k : {IntErrorKind::Empty, IntErrorKind::InvalidDigit})
        EXPECT_EQ(panic_of([&] { (void)display(zel::num::TryFromIntError{k}); }),
                  "internal error: entered unreachable code");
}

TEST(ParseBoolAndChar, ValuesAndErrors) {
    EXPECT_TRUE(zel::parse<bool>("true").value());
    EXPECT_FALSE(zel::parse<bool>("false").value());
    // Only the exact lowercase words count: no trimming, no other case, no numbers, no prefix such
    // as "tru" and no longer word such as "falsee".
    for (const char* t : {"", "True", "TRUE", "1", "0", "yes", " true", "true ", "tru", "falsee"}) {
        auto r = zel::parse<bool>(zel::Str(t, strlen(t)));
        ASSERT_TRUE(r.is_err()) << t;
        EXPECT_EQ(display(r.error()), "provided string was not `true` or `false`");
        EXPECT_EQ(debug(r.error()), "ParseBoolError");
    }
    // One character of each UTF-8 length, then the two errors.
    struct {
        // U+10FFFF is the last code point, and U+FFFF, though a noncharacter, is still a valid
        // char and must be accepted.
        const char* t;
        char32_t c;
    } ok[] = {{"a", U'a'}, {"\x7f", U'\x7f'}, {"\xc3\xa9", U'\u00e9'}, {"\xe2\x82\xac", U'\u20ac'},
              {"\xf0\x9f\x98\x80", U'\U0001F600'}, {"\xf4\x8f\xbf\xbf", U'\U0010FFFF'}, {"\xef\xbf\xbf", U'\uFFFF'}};
    for (auto& c : ok) EXPECT_EQ(zel::parse<char32_t>(zel::Str(c.t, strlen(c.t))).value(), c.c) << c.t;
    auto empty = zel::parse<char32_t>("");
    EXPECT_EQ(display(empty.error()), "cannot parse char from empty string");
    EXPECT_EQ(debug(empty.error()), "ParseCharError { kind: EmptyString }");
    // The limit is one character, not one byte: the two bytes of U+00E9 parse alone but fail with
    // an x on either side. Spaces are characters too, so two of them are too many.
    for (const char* t : {"ab", "\xc3\xa9x", "x\xc3\xa9", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "  "}) {
        auto r = zel::parse<char32_t>(zel::Str(t, strlen(t)));
        ASSERT_TRUE(r.is_err()) << t;
        EXPECT_EQ(display(r.error()), "too many characters in string");
        EXPECT_EQ(debug(r.error()), "ParseCharError { kind: TooManyChars }");
    }
    EXPECT_EQ(text(zel::format<"[{:<40}]">(empty.error())), "[cannot parse char from empty string     ]");
}

TEST(CharConversions, ValuesAndErrors) {
    // The accepted values touch both sides of the surrogate gap, 0xD7FF and 0xE000, and the top of
    // the range. The rejected ones are the two ends of the gap, one past the top, and the u32
    // maximum.
    for (zel::u32 v : {0u, 0x41u, 0xD7FFu, 0xE000u, 0x10FFFFu}) EXPECT_EQ(zel::char_::from_u32(v).value(), char32_t(v));
    for (zel::u32 v : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        auto r = zel::char_::from_u32(v);
        ASSERT_TRUE(r.is_err()) << v;
        EXPECT_EQ(display(r.error()), "converted integer out of range for `char`");
        EXPECT_EQ(debug(r.error()), "CharTryFromError(())");
    }
    // The conversion narrows the code point, not its encoding: U+00FF takes two bytes in UTF-8 yet
    // gives 0xFF. Likewise to_u16 makes no surrogate pairs, so U+10000 below is an error.
    EXPECT_EQ(zel::char_::to_u8(U'\xff').value(), 0xFF);
    EXPECT_EQ(zel::char_::to_u16(U'\uffff').value(), 0xFFFF);
    auto b = zel::char_::to_u8(U'\u0100');
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(display(b.error()), "unicode code point out of range");
    EXPECT_EQ(debug(b.error()), "TryFromCharError(())");
    EXPECT_TRUE(zel::char_::to_u16(U'\U00010000').is_err());
    EXPECT_EQ(text(zel::format<"{:>33}">(b.error())), "  unicode code point out of range");
}

// The front end: every integer type through its own FromStr, decimal.
template <typename T> void front_end(const char* t, T want) {
    auto r = zel::parse<T>(zel::Str(t, strlen(t)));
    // Fixes the error type at compile time for each T used, so a type whose parse returned a
    // different error would not build.
    static_assert(std::is_same_v<decltype(r), zel::Result<T, ParseIntError>>);
    EXPECT_EQ(r.value(), want) << t;
}

TEST(ParseFrontEnd, EveryIntegerType) {
    front_end<zel::u8>("+255", 255);
    front_end<zel::i8>("-128", -128);
    front_end<zel::u16>("65535", 65535);
    front_end<zel::i16>("-32768", -32768);
    front_end<zel::u32>("4294967295", 4294967295u);
    front_end<zel::i32>("-2147483648", std::numeric_limits<zel::i32>::min());
    front_end<zel::u64>("18446744073709551615", ~zel::u64(0));
    front_end<zel::i64>("-9223372036854775808", std::numeric_limits<zel::i64>::min());
    front_end<unsigned long long>("18446744073709551615", ~0ull);
    front_end<long long>("9223372036854775807", std::numeric_limits<long long>::max());
    // Leading zeros do not switch to octal: "0042" is 42, where C's octal reading would be 34.
    front_end<zel::usize>("0042", 42);
    front_end<zel::isize>("-0042", -42);
    front_end<u128>("340282366920938463463374607431768211455", ~u128(0));
    front_end<i128>("-1", -1);
    // These are digits only above radix 10, so the error shows that the front end reads decimal.
    EXPECT_EQ(zel::parse<zel::i32>("ff").error().kind, IntErrorKind::InvalidDigit);
    EXPECT_EQ(zel::num::parse<zel::usize>("12").value(), 12u);
}

}  // namespace
