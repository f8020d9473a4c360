// Integer formatting: the edge cases by hand, the formatter-free writers
// (format_into, _fmt, the 128-bit generator), the exported functions called
// directly, rounding with the large powers of ten that 128-bit scientific
// notation needs, atomics, and sink errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/stack_buf.hpp"

namespace {

using zel::i128;
using zel::u128;
using zel::u16;
using zel::u32;
using zel::u64;
using zel::u8;
using zel::usize;
namespace fmt = zel::fmt;
namespace num = zel::fmt::num;

std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
std::string text(zel::Str s) { return std::string(s.chars, s.len); }

// Valid for k from 0 to 38. The next power, 10^39, is larger than 2^128 (about 3.4 * 10^38) and
// would wrap silently.
u128 pow10(int k) {
    u128 v = 1;
    while (k-- > 0) v *= 10;
    return v;
}
constexpr u128 U128_MAX = ~static_cast<u128>(0);
// The shift is done on the unsigned type and then converted, which gives the pattern with just the
// top bit set, the smallest i128.
constexpr i128 I128_MIN = static_cast<i128>(static_cast<u128>(1) << 127);

struct Row {
    std::string got;
    const char* expected;
    const char* what;
};
// The request is a template argument, so it must be a string literal. That also lets it join with
// the stringised value into the label that check prints on a mismatch.
#define ROW(request, value, expected) \
    Row { text(zel::format<request>(value)), expected, request " of " #value }

// Uses a non-fatal check, so one wrong row doesn't hide the rows after it.
void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
}

TEST(IntEdges, RadixZeroExtremesAndBitPatterns) {
    // Radix output of a negative number is its two's complement at its own width, so -1 is "ff" as
    // i8 and "ffffffff" as i32. In octal, 128 bits make 42 groups of three plus two bits left
    // over, hence the leading 3. The values around 10^16 and 10^32 sit where the wide generator
    // splits its digits.
    check({
        ROW("{:x}", 0, "0"),
        ROW("{:X}", 0, "0"),
        ROW("{:b}", 0, "0"),
        ROW("{:o}", 0, "0"),
        ROW("{:#x}", 0, "0x0"),
        ROW("{:#X}", 0u, "0x0"),
        ROW("{:#b}", 0, "0b0"),
        ROW("{:#o}", 0, "0o0"),
        ROW("{}", static_cast<zel::i8>(-128), "-128"),
        ROW("{}", I128_MIN, "-170141183460469231731687303715884105728"),
        ROW("{}", U128_MAX, "340282366920938463463374607431768211455"),
        ROW("{}", pow10(16), "10000000000000000"),
        ROW("{}", pow10(32), "100000000000000000000000000000000"),
        ROW("{}", pow10(32) - 1, "99999999999999999999999999999999"),
        ROW("{:x}", -1, "ffffffff"),
        ROW("{:X?}", -1, "FFFFFFFF"),
        ROW("{:#X}", -1, "0xFFFFFFFF"),
        ROW("{:b}", static_cast<zel::i8>(-1), "11111111"),
        ROW("{:x}", static_cast<zel::i8>(-1), "ff"),
        ROW("{:o}", static_cast<zel::i16>(-1), "177777"),
        ROW("{:x}", I128_MIN, "80000000000000000000000000000000"),
        ROW("{:o}", U128_MAX, "3777777777777777777777777777777777777777777"),
        ROW("{:#x}", -1LL, "0xffffffffffffffff"),
        ROW("{}", std::numeric_limits<long long>::min(), "-9223372036854775808"),
        ROW("{}", std::numeric_limits<unsigned long long>::max(), "18446744073709551615"),
    });
}

TEST(IntEdges, PaddingSignAndDebugEqualsDisplay) {
    // The width counts the sign and prefix too: 0x and ff take four of six columns, leaving two
    // zeros. A width smaller than the text, as in "{:#2x}", has no effect and cuts nothing.
    check({
        ROW("{:+}", 0, "+0"),
        ROW("{:+1}", 5, "+5"),
        ROW("{:08}", -42, "-0000042"),
        ROW("{:>+6}", 42, "   +42"),
        ROW("{:#2x}", 42, "0x2a"),
        ROW("{:<4}", 5, "5   "),
        ROW("{:^5}", 5, "  5  "),
        ROW("{:#06x}", 255, "0x00ff"),
        // Zero padding overrides fill and alignment, in both padding paths.
        ROW("{:*<08}", 7, "00000007"),
        ROW("{:*^#08x}", 7, "0x000007"),
        ROW("{:*<010.3e}", 5, "0005.000e0"),
        ROW("{:+08?}", -5, "-0000005"),
        ROW("{:+08?}", 5, "+0000005"),
        ROW("{:<5?}", 5, "5    "),
        ROW("{:+^7?}", 5u, "+++5+++"),
    });
}

// Decimal Display and Debug take a shorter road when pad_integral has
// nothing to do (no width field, no sign-plus, no alternate flag). Both
// roads against glibc's printf, on the values where digit counts change,
// the extremes and a spread of others, with the options on either side of
// that boundary: flags that change nothing for a decimal (sign-minus, zero
// padding or a fill without width, the debug-hex flags on Display, the
// alternate flag), and those that do.
struct DecimalOptions {
    u32 flags;
    u16 width;
    // Written in printf's own notation because printf is the reference, so it must ask for the
    // same layout as flags and width do.
    const char* printf_flags;  // for printf: "%" + this + width + conversion
};

template <typename T> std::vector<T> decimal_values() {
    std::vector<T> v{0, 1, std::numeric_limits<T>::max(), static_cast<T>(std::numeric_limits<T>::max() - 1)};
    if constexpr (std::is_signed_v<T>) {
        v.push_back(std::numeric_limits<T>::min());
        v.push_back(static_cast<T>(std::numeric_limits<T>::min() + 1));
    }
    // The bound keeps p * 10 within T, so the casts lose nothing. For i8 the limit is 127 / 10 =
    // 12, so p takes 1 and 10 and yields 9, 10, 11, 5 and 99, 100, 101, 50.
    for (u64 p = 1; p <= static_cast<u64>(std::numeric_limits<T>::max()) / 10; p *= 10)
        for (u64 m : {p * 10 - 1, p * 10, p * 10 + 1, p * 5}) v.push_back(static_cast<T>(m));
    // A fixed nonzero start makes the same values come up on each run, so a failure can be
    // repeated. From zero the shifts and xors would produce only zeros.
    u64 x = 0x243F6A8885A308D3ull;
    for (int i = 0; i < 400; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The growing shift gives numbers of many lengths; without it nearly all 64-bit values
        // would have 19 or 20 digits.
        v.push_back(static_cast<T>(x >> (i % 64)));
    }
    if constexpr (std::is_signed_v<T>) {
        // The size is taken before the loop because the loop appends to the same vector; testing
        // v.size() instead would never end. The minimum is skipped, as its negation doesn't fit in
        // T.
        usize n = v.size();
        for (usize i = 0; i < n; ++i)
            if (v[i] != std::numeric_limits<T>::min()) v.push_back(static_cast<T>(-v[i]));
    }
    return v;
}

// Runs each value through each option set, for Display and Debug alike, and compares with what
// printf makes of the same request. Both functions must have the same signature so that the loop
// can take them in turn.
template <typename T>
void check_decimal_against_printf(fmt::Result (*display)(const T*, fmt::Formatter*),
                                  fmt::Result (*debug)(const T*, fmt::Formatter*)) {
    constexpr u32 D = fmt::flags::DEFAULT, W = fmt::flags::WIDTH_SET;
    constexpr u32 FILL_STAR = (D & ~fmt::flags::FILL_MASK) | '*';
    // Left alignment is the zero pattern of the alignment bits, so clearing them is enough. The
    // default word has them all set, which stands for no alignment given.
    constexpr u32 LEFT = D & ~fmt::flags::ALIGN_MASK;
    const DecimalOptions options[] = {
        {D, 0, ""},
        {D | fmt::flags::SIGN_MINUS, 0, ""},
        {D | fmt::flags::SIGN_AWARE_ZERO_PAD, 0, ""},
        {FILL_STAR, 0, ""},
        {D | fmt::flags::ALTERNATE, 0, ""},
        {D | fmt::flags::SIGN_PLUS, 0, "+"},
        {D | W, 1, ""},
        {D, 1, ""},  // the width field pads numbers even without the width-set bit
        {D, 24, ""},
        {D | W, 11, ""},
        {D | W, 24, ""},
        {LEFT | W, 24, "-"},
        {D | W | fmt::flags::SIGN_AWARE_ZERO_PAD, 24, "0"},
        {D | W | fmt::flags::SIGN_AWARE_ZERO_PAD | fmt::flags::SIGN_PLUS, 24, "+0"},
        {D | W | fmt::flags::SIGN_PLUS, 11, "+"},
    };
    std::size_t failures = 0;
    for (T v : decimal_values<T>()) {
        for (const DecimalOptions& o : options) {
            char want[64];
            // A width of zero is left out, since printf would read a 0 there as its zero-padding
            // flag. Flags "+0" and width 24 give "%+024" before the conversion is added.
            std::string conversion = std::string("%") + o.printf_flags + (o.width ? std::to_string(o.width) : "");
            if constexpr (std::is_signed_v<T>)
                std::snprintf(want, sizeof want, (conversion + "lld").c_str(), static_cast<long long>(v));
            else  // printf drops "+" for unsigned conversions; long double holds every 64-bit value
                std::snprintf(want, sizeof want, (conversion + ".0Lf").c_str(), static_cast<long double>(v));
            for (auto fn : {display, debug}) {
                // The second pass sets both debug-hex bits, which Display has to ignore and still
                // print decimal.
                for (u32 extra : {0u, fmt::flags::DEBUG_LOWER_HEX | fmt::flags::DEBUG_UPPER_HEX}) {
                    if (extra != 0 && fn == debug) continue;  // Debug acts on those
                    zel::string::String out;
                    fmt::Formatter f{out.as_write(), fmt::FormattingOptions{o.flags | extra, o.width, 0}};
                    EXPECT_FALSE(fmt::is_err(fn(&v, &f)));
                    // The counter moves only on a mismatch. The first 20 are reported in full, and
                    // the rest just add to the total checked at the end, so one broken road
                    // doesn't flood the log.
                    if (text(out) != want && ++failures <= 20)
                        ADD_FAILURE() << "options " << std::hex << (o.flags | extra) << std::dec << " width " << o.width
                                      << ": \"" << text(out) << "\", printf \"" << want << "\"";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(IntEdges, DecimalRoadsMatchPrintf) {
    check_decimal_against_printf<zel::i8>(num::display_i8, num::debug_i8);
    check_decimal_against_printf<u8>(num::display_u8, num::debug_u8);
    check_decimal_against_printf<zel::i16>(num::display_i16, num::debug_i16);
    check_decimal_against_printf<u16>(num::display_u16, num::debug_u16);
    check_decimal_against_printf<zel::i32>(num::display_i32, num::debug_i32);
    check_decimal_against_printf<u32>(num::display_u32, num::debug_u32);
    check_decimal_against_printf<zel::i64>(num::display_i64, num::debug_i64);
    check_decimal_against_printf<u64>(num::display_u64, num::debug_u64);
    check_decimal_against_printf<zel::isize>(num::display_isize, num::debug_isize);
    check_decimal_against_printf<usize>(num::display_usize, num::debug_usize);
    // The front end gives the same options words.
    constexpr zel::i32 MIN = std::numeric_limits<zel::i32>::min();
    // Zero padding, a fill or an alternate flag without a width leaves -7 as it is. Width 11 is
    // exactly the length of the i32 minimum, and 12 is the first width that pads it.
    check({
        ROW("{}", MIN, "-2147483648"),
        ROW("{:-}", MIN, "-2147483648"),
        ROW("{:0}", -7, "-7"),
        ROW("{:#}", -7, "-7"),
        ROW("{:*<}", -7, "-7"),
        ROW("{:+}", 0, "+0"),
        ROW("{:11}", MIN, "-2147483648"),
        ROW("{:12}", MIN, " -2147483648"),
        ROW("{:<12}", MIN, "-2147483648 "),
        ROW("{:012}", MIN, "-02147483648"),
        ROW("{}", std::numeric_limits<u64>::max(), "18446744073709551615"),
        ROW("{:?}", std::numeric_limits<zel::i64>::min(), "-9223372036854775808"),
        ROW("{:<21}", std::numeric_limits<u64>::max(), "18446744073709551615 "),
    });
}

TEST(IntEdges, DebugLowerHexWinsOverUpper) {
    zel::string::String out;
    fmt::Formatter f{
        out.as_write(),
        fmt::FormattingOptions{fmt::flags::DEFAULT | fmt::flags::DEBUG_LOWER_HEX | fmt::flags::DEBUG_UPPER_HEX, 0, 0}};
    // At 32 bits -1 is eight f digits, letters throughout, so the case of the output shows which
    // flag won.
    zel::i32 v = -1;
    ASSERT_FALSE(fmt::is_err(num::debug_i32(&v, &f)));
    EXPECT_EQ(text(out), "ffffffff");
}

TEST(IntEdges, ScientificNotation) {
    // Without a precision, trailing zeros move into the exponent: 1200 is 1.2e3. With one, an
    // exact half goes to the even digit: 1245 at two places becomes 1.24 and 1255 becomes 1.26.
    // Rounding can also add a digit: 95 at zero places goes from 9.5 to 10 and is written 1e2.
    check({
        ROW("{:e}", 1200, "1.2e3"),
        ROW("{:e}", 0, "0e0"),
        ROW("{:e}", 7, "7e0"),
        ROW("{:e}", 10, "1e1"),
        ROW("{:e}", std::numeric_limits<u64>::max(), "1.8446744073709551615e19"),
        ROW("{:E}", -1000000, "-1E6"),
        ROW("{:.2e}", 1255, "1.26e3"),
        ROW("{:.2e}", 1245, "1.24e3"),
        ROW("{:.0e}", 15, "2e1"),
        ROW("{:.0e}", 25, "2e1"),
        ROW("{:.0e}", 95, "1e2"),
        ROW("{:.3e}", 5, "5.000e0"),
        ROW("{:010.3e}", 5, "0005.000e0"),
        ROW("{:010.3e}", -5, "-005.000e0"),
        ROW("{:+.3E}", 5, "+5.000E0"),
        ROW("{:+e}", 5, "+5e0"),
        ROW("{:.1e}", 1000, "1.0e3"),
        ROW("{:.5e}", 1200, "1.20000e3"),
        ROW("{:.0e}", 0, "0e0"),
        ROW("{:.2e}", 0, "0.00e0"),
        ROW("{:.1e}", static_cast<zel::i8>(-128), "-1.3e2"),
    });
    // Appended zeros are written as a run, however many.
    std::string many = text(zel::format<"{:.300e}">(3));
    // The precision asks for far more digits than any integer has, so these zeros can't come from
    // the value's own digits.
    EXPECT_EQ(many, "3." + std::string(300, '0') + "e0");
}

// 128-bit values of 39 digits with few fraction digits divide by 10^32 to
// 10^38; ties go to the even quotient.
TEST(IntEdges, WideRoundingUsesExactLargePowersOfTen) {
    struct Case {
        // The power of ten that rounding divides by. Of the 38 fraction digits, 38 - k are kept.
        int k;
        int offset_num, offset_den;  // value = 10^38 + 10^k * num / den, plus `extra`
        int extra;
        // With k = 37, 1.05e38 is a tie over quotient 10, which is even, so it gives 1.0. One unit
        // more breaks the tie and gives 1.1. 1.15e38 is a tie over 11, which is odd, so it goes up
        // to 1.2.
        const char* expected;
    } cases[] = {
        {32, 3, 2, 0, "1.000002e38"}, {32, 1, 2, 0, "1.000000e38"}, {32, 1, 2, 1, "1.000001e38"},
        {33, 3, 2, 0, "1.00002e38"},  {33, 1, 2, 0, "1.00000e38"},  {33, 1, 2, 1, "1.00001e38"},
        {34, 3, 2, 0, "1.0002e38"},   {34, 1, 2, 0, "1.0000e38"},   {34, 1, 2, 1, "1.0001e38"},
        {35, 3, 2, 0, "1.002e38"},    {35, 1, 2, 0, "1.000e38"},    {35, 1, 2, 1, "1.001e38"},
        {36, 3, 2, 0, "1.02e38"},     {36, 1, 2, 0, "1.00e38"},     {36, 1, 2, 1, "1.01e38"},
        {37, 3, 2, 0, "1.2e38"},      {37, 1, 2, 0, "1.0e38"},      {37, 1, 2, 1, "1.1e38"},
        {38, 3, 2, 0, "2e38"},        {38, 1, 2, 0, "2e38"},        {38, 1, 2, 1, "2e38"},
    };
    for (const Case& c : cases) {
        // Halving 10^k first loses nothing, because the power is even. The largest value, 2.5 *
        // 10^38, still fits in u128.
        u128 v = pow10(38) + pow10(c.k) / c.offset_den * c.offset_num + c.extra;
        usize precision = static_cast<usize>(38 - c.k);
        SCOPED_TRACE(testing::Message() << "k=" << c.k << " " << text(zel::format<"{}">(v)));
        EXPECT_EQ(text(zel::format<"{:.*e}">(precision, v)), c.expected);
        // For k = 38 the 3/2 case is 2.5 * 10^38, past the i128 maximum of about 1.7 * 10^38, so
        // it has no negative counterpart to test.
        if (v < (static_cast<u128>(1) << 127)) {  // within i128
            EXPECT_EQ(text(zel::format<"{:.*e}">(precision, -static_cast<i128>(v))), std::string("-") + c.expected);
        }
        EXPECT_EQ(text(zel::format<"{:.*E}">(precision, v)),
                  std::string(c.expected).replace(std::string(c.expected).find('e'), 1, "E"));
    }
    // 10^38 - 1 is all nines, so rounding carries through each digit and raises the exponent from
    // 37 to 38. At 37 places the maximum loses just its last digit, a 5: a tie over an odd digit,
    // so it goes up and ends in 6. At 40 places two zeros are appended.
    check({
        ROW("{:.0e}", U128_MAX, "3e38"),
        ROW("{:.0e}", pow10(38) - 1, "1e38"),
        ROW("{:.5e}", pow10(38) - 1, "1.00000e38"),
        ROW("{:.0e}", I128_MIN, "-2e38"),
        ROW("{:.37e}", U128_MAX, "3.4028236692093846346337460743176821146e38"),
        ROW("{:.38e}", U128_MAX, "3.40282366920938463463374607431768211455e38"),
        ROW("{:.40e}", U128_MAX, "3.4028236692093846346337460743176821145500e38"),
    });
}

template <typename T> void expect_format_into(T v, const char* expected) {
    num::NumBufferFor<T> buf;
    // The returned text points into buf and isn't a copy, so buf has to stay alive and untouched
    // while s is in use.
    zel::Str s = num::format_into(v, buf);
    EXPECT_EQ(text(s), expected);
    // Right-aligned: the text ends where the buffer ends.
    EXPECT_EQ(reinterpret_cast<const u8*>(s.chars) + s.len, buf.bytes + sizeof buf.bytes) << expected;
}

TEST(IntEdges, FormatIntoWritesAtTheEndOfTheTypesBuffer) {
    // Each size is the longest digit count, plus one for a sign on signed types. The 64-bit pair
    // comes out equal because the i64 extremes have 19 digits, and the sign brings them to the 20
    // of u64.
    static_assert(sizeof(num::NumBufferFor<u8>) == 3 && sizeof(num::NumBufferFor<zel::i8>) == 4);
    static_assert(sizeof(num::NumBufferFor<u16>) == 5 && sizeof(num::NumBufferFor<zel::i16>) == 6);
    static_assert(sizeof(num::NumBufferFor<u32>) == 10 && sizeof(num::NumBufferFor<zel::i32>) == 11);
    static_assert(sizeof(num::NumBufferFor<u64>) == 20 && sizeof(num::NumBufferFor<zel::i64>) == 20);
    static_assert(sizeof(num::NumBufferFor<u128>) == 39 && sizeof(num::NumBufferFor<i128>) == 40);

    num::NumBuffer<4> b;
    zel::Str s = num::format_into_i8(-5, &b);
    EXPECT_EQ(text(s), "-5");
    // Two characters in a four-byte buffer start at offset 2; the bytes before them aren't part of
    // the result.
    EXPECT_EQ(reinterpret_cast<const u8*>(s.chars), b.bytes + 2);

    expect_format_into<u8>(255, "255");
    expect_format_into<zel::i8>(-128, "-128");
    expect_format_into<u16>(65535, "65535");
    expect_format_into<zel::i16>(-32768, "-32768");
    expect_format_into<u32>(4294967295u, "4294967295");
    expect_format_into<zel::i32>(std::numeric_limits<zel::i32>::min(), "-2147483648");
    expect_format_into<u64>(std::numeric_limits<u64>::max(), "18446744073709551615");
    expect_format_into<zel::i64>(std::numeric_limits<zel::i64>::min(), "-9223372036854775808");
    expect_format_into<long long>(-1, "-1");
    expect_format_into<u128>(U128_MAX, "340282366920938463463374607431768211455");
    expect_format_into<i128>(I128_MIN, "-170141183460469231731687303715884105728");
    expect_format_into<u32>(0, "0");
    expect_format_into<i128>(0, "0");

    // The pointer-sized pair is the same code under its own names.
    num::NumBuffer<20> a, c;
    EXPECT_EQ(text(num::format_into_usize(1234567, &a)), "1234567");
    EXPECT_EQ(text(num::format_into_isize(-1234567, &c)), "-1234567");
}

TEST(IntEdges, DigitGeneratorsWriteRightAligned) {
    // Longer than the longest decimal, 39 digits, so one array can stand in for each buffer length
    // below.
    u8 buf[48];
    // Each result is checked before the next call reuses the buffer.
    auto expect = [&](zel::Str got, usize len, const char* expected) {
        EXPECT_EQ(text(got), expected);
        // The end of the text is fixed by the length passed in, not by the number of digits: 1000
        // in a 16-byte buffer occupies bytes 12 to 15.
        EXPECT_EQ(reinterpret_cast<const u8*>(got.chars) + got.len, buf + len) << expected;
    };
    expect(num::fmt_u8(7, zel::BytesMut(buf, 3)), 3, "7");
    expect(num::fmt_u8(255, zel::BytesMut(buf, 3)), 3, "255");
    expect(num::fmt_u16(10000, zel::BytesMut(buf, 5)), 5, "10000");
    expect(num::fmt_u32(1000, zel::BytesMut(buf, 16)), 16, "1000");
    expect(num::fmt_u64(0, zel::BytesMut(buf, 1)), 1, "0");
    expect(num::fmt_u64(10000000, zel::BytesMut(buf, 8)), 8, "10000000");
    expect(num::fmt_u128(U128_MAX, zel::BytesMut(buf, 39)), 39, "340282366920938463463374607431768211455");
    expect(num::fmt_u128(pow10(16), zel::BytesMut(buf, 48)), 48, "10000000000000000");
    // The buffer is written in place: the digits sit at its end.
    (void)num::fmt_u32(42, zel::BytesMut(buf, 10));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 8, 2), "42");
    // Only the text's own bytes are written, also where 64-bit values come
    // apart in blocks of eight digits: buffers exactly as long as the text.
    for (u64 v : {4294967295ull, 4294967296ull, 9999999999ull, 10000000000ull, 1844674407370955161ull,
                  18446744073709551615ull}) {
        std::string want = std::to_string(v);
        // The marker bytes reveal stray writes: four in front of the slice and one right behind it
        // must still be '#' afterwards.
        std::memset(buf, '#', sizeof buf);
        zel::Str got = num::fmt_u64(v, zel::BytesMut(buf + 4, want.size()));
        EXPECT_EQ(text(got), want);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "####") << want;
        EXPECT_EQ(buf[4 + want.size()], '#') << want;
    }

    num::NumBuffer<39> wide;
    struct Inner {
        u128 v;
        // The start is 39 minus the digit count: 10^16 has 17 digits and starts at 22, 10^32 has
        // 33 and starts at 6.
        usize start;
        const char* digits;
    } inner[] = {{0, 38, "0"},
                 {U128_MAX, 0, "340282366920938463463374607431768211455"},
                 {pow10(16), 22, "10000000000000000"},
                 {pow10(32), 6, "100000000000000000000000000000000"},
                 {pow10(16) - 1, 23, "9999999999999999"}};
    for (const Inner& c : inner) {
        // Returns an index instead of a Str, so the text runs from there to the end of the 39-byte
        // buffer.
        usize start = num::fmt_inner_u128(c.v, &wide);
        EXPECT_EQ(start, c.start) << c.digits;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(wide.bytes) + start, 39 - start), c.digits);
    }
}

// The 128-bit generator divides by 10^16 through a reciprocal: compare it
// with the compiler's own division on many values of every length, and on
// both sides of multiples of 10^16 and 10^32.
TEST(IntEdges, WideDecimalMatchesPlainDivision) {
    auto reference = [](u128 v) {
        std::string s;
        // Tests after the division, so that zero still produces one digit instead of an empty
        // string.
        do {
            s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
            v /= 10;
        } while (v != 0);
        return s;
    };
    std::vector<u128> values;
    u64 x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {  // xorshift64*
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return x * 0x2545F4914F6CDD1Dull;
    };
    for (int i = 0; i < 20000; ++i) {
        u128 v = (static_cast<u128>(next()) << 64) | next();
        // The shift stays between 0 and 127, which spreads the values over all bit lengths;
        // shifting by 128 would be undefined.
        values.push_back(v >> (i % 128));
    }
    // The division guard skips multiples that would wrap. U128_MAX / 10^32 is about 3.4 million,
    // so for that base just 1, 2 and 9999 pass, while 10^16 takes all five. The offset d goes
    // through i128, so -1 wraps to the largest u128 and adding it subtracts one.
    for (u128 base : {pow10(16), pow10(32)})
        for (u64 m : {1ull, 2ull, 9999ull, 123456789ull, 18446744073709551615ull})
            for (int d = -1; d <= 1; ++d)
                if (U128_MAX / base >= m) values.push_back(base * m + static_cast<u128>(static_cast<i128>(d)));
    num::NumBufferFor<u128> buf;
    int failures = 0;
    for (u128 v : values) {
        std::string want = reference(v);
        if (text(num::format_into(v, buf)) != want && ++failures < 10) ADD_FAILURE() << want;
    }
    EXPECT_EQ(failures, 0);
}

TEST(IntEdgesDeathTest, DigitGeneratorPanicsOnAShortBuffer) {
    u8 buf[4];
    // Five digits don't fit in four bytes. The short buffer ends the process instead of yielding
    // shortened text.
    EXPECT_DEATH((void)num::fmt_u32(12345, zel::BytesMut(buf, 4)), "the buffer is too short for the decimal digits");
}

// The exported functions under their own names, with a formatter built by
// hand; each sees the same options as the front end would give it.
TEST(IntEdges, ExportedFunctionsCalledDirectly) {
    // The exported functions take a pointer to the value, so v is a by-value parameter, which
    // gives literals an address to pass. Its type must match fn exactly, hence the casts at the
    // call sites.
    auto run = [](auto fn, auto v, u32 flags, u16 width = 0, u16 precision = 0) {
        zel::string::String out;
        fmt::Formatter f{out.as_write(), fmt::FormattingOptions{flags, width, precision}};
        EXPECT_FALSE(fmt::is_err(fn(&v, &f)));
        return text(out);
    };
    constexpr u32 D = fmt::flags::DEFAULT;
    constexpr u32 ALT = fmt::flags::ALTERNATE, W = fmt::flags::WIDTH_SET, P = fmt::flags::PRECISION_SET;
    constexpr u32 ZERO = fmt::flags::SIGN_AWARE_ZERO_PAD, PLUS = fmt::flags::SIGN_PLUS;
    EXPECT_EQ(run(num::display_usize, static_cast<usize>(18446744073709551615ull), D), "18446744073709551615");
    EXPECT_EQ(run(num::display_isize, static_cast<zel::isize>(-7), D | W, 4), "  -7");
    // Debug obeys the hex flag and shows all 64 bits of -7, which makes 16 digits.
    EXPECT_EQ(run(num::debug_isize, static_cast<zel::isize>(-7), D | fmt::flags::DEBUG_UPPER_HEX), "FFFFFFFFFFFFFFF9");
    EXPECT_EQ(run(num::lower_hex_usize, static_cast<usize>(255), D | ALT | ZERO | W, 8), "0x0000ff");
    EXPECT_EQ(run(num::binary_u16, static_cast<u16>(5), D | ALT), "0b101");
    // 64 bits are 21 groups of three plus one bit, so the text is a 1 followed by 21 sevens.
    EXPECT_EQ(run(num::octal_i64, static_cast<zel::i64>(-1), D), "1777777777777777777777");
    EXPECT_EQ(run(num::upper_hex_i128, I128_MIN, D | ALT), "0x80000000000000000000000000000000");
    EXPECT_EQ(run(num::lower_exp_u8, static_cast<u8>(250), D | P, 0, 0), "2e2");  // a tie, to even
    EXPECT_EQ(run(num::upper_exp_i128, I128_MIN, D | P | PLUS, 0, 2), "-1.70E38");
    // The sign and "5.00e0" take seven of nine columns, so two zeros go in after the sign.
    EXPECT_EQ(run(num::lower_exp_u32, static_cast<u32>(5), D | P | PLUS | ZERO | W, 9, 2), "+005.00e0");
    // Width without the width-set bit still pads numbers: pad_integral reads the field.
    EXPECT_EQ(run(num::display_u32, static_cast<u32>(5), D, 3), "  5");

    zel::string::String out;
    fmt::Formatter f{out.as_write(), fmt::FormattingOptions{D | P, 0, 4}};
    // The flags are non-negative, then upper case, so 12 with a false first flag prints as -12
    // with an E. The sign comes from that flag, as the value is unsigned. Both calls append to the
    // same string, which is why the two results run together below.
    EXPECT_FALSE(fmt::is_err(num::imp::exp_u64(12, false, true, &f)));
    EXPECT_FALSE(fmt::is_err(num::exp_u128(pow10(38), true, false, &f)));
    EXPECT_EQ(text(out), "-1.2000E11.0000e38");
}

TEST(IntEdges, AtomicsFormatTheirValue) {
    std::atomic<int> a{-42};
    std::atomic<unsigned long long> b{255};
    std::atomic<zel::u8> c{7};
    std::atomic<bool> t{true};
    // The format follows the type held: -42 in hex is its 32-bit pattern ffffffd6, the u8 pads
    // with zeros like a number, and the bool pads like text.
    check({
        ROW("{}", a, "-42"),
        ROW("{:x?}", a, "ffffffd6"),
        ROW("{:5?}", a, "  -42"),
        ROW("{:#X?}", b, "0xFF"),
        ROW("{:03?}", c, "007"),
        ROW("{:>6?}", t, "  true"),
        ROW("{:<6}", t, "true  "),
    });
    // Formats again after a store to show that the current value is read at each call.
    a.store(9);
    EXPECT_EQ(text(zel::format<"{:?}">(a)), "9");
}

TEST(IntEdges, SinkErrorsComeBack) {
    // A sink that refuses text: the digits go in one write, so nothing lands.
    fmt::StackBuf<4> small;
    EXPECT_TRUE(fmt::is_err(fmt::write_to<"{}">(small.as_write(), 123456)));
    EXPECT_EQ(small.len(), 0u);
    // A negative number's sign goes in the same write as its digits.
    EXPECT_TRUE(fmt::is_err(fmt::write_to<"{}">(small.as_write(), -1234)));
    // "-1234" needs five bytes and the buffer holds four. Were the sign sent on its own, it would
    // have fitted and stayed behind. "-123" then fills the buffer exactly.
    EXPECT_EQ(small.len(), 0u);
    EXPECT_FALSE(fmt::is_err(fmt::write_to<"{}">(small.as_write(), -123)));
    EXPECT_EQ(text(small.as_str()), "-123");
    // Appended zeros are parts: what fits stays written.
    fmt::StackBuf<6> six;
    EXPECT_TRUE(fmt::is_err(fmt::write_to<"{:.3e}">(six.as_write(), 5)));
    // "5.000" takes five of the six bytes and the exponent needs two more, so it is refused whole
    // and the sixth byte stays unused.
    EXPECT_EQ(text(six.as_str()), "5.000");
    fmt::StackBuf<7> seven;
    EXPECT_FALSE(fmt::is_err(fmt::write_to<"{:.3e}">(seven.as_write(), 5)));
    EXPECT_EQ(text(seven.as_str()), "5.000e0");
    // Fill characters fail one at a time.
    fmt::StackBuf<3> three;
    EXPECT_TRUE(fmt::is_err(fmt::write_to<"{:>5}">(three.as_write(), 1)));
    // Width 5 calls for four spaces before the digit. Three fit, the fourth is refused, and the
    // digit is never tried.
    EXPECT_EQ(text(three.as_str()), "   ");
}

TEST(StackBuf, RefusesWhatDoesNotFitWhole) {
    fmt::StackBuf<5> b;
    fmt::DynWrite w = b.as_write();
    EXPECT_FALSE(fmt::is_err(w.vtable->write_str(w.data, zel::Str("abc"))));
    // A refusal leaves the buffer as it was, so the two remaining bytes can still take a shorter
    // text. The two-byte character below does just that.
    EXPECT_TRUE(fmt::is_err(w.vtable->write_str(w.data, zel::Str("def"))));
    EXPECT_EQ(text(b.as_str()), "abc");
    EXPECT_TRUE(fmt::is_err(w.vtable->write_char(w.data, U'\u20AC')));  // three bytes, two left
    EXPECT_FALSE(fmt::is_err(w.vtable->write_char(w.data, U'\u00E9')));
    EXPECT_EQ(text(b.as_str()), "abc\xC3\xA9");
    // An empty text needs no room, so it succeeds even when the buffer is full.
    EXPECT_FALSE(fmt::is_err(w.vtable->write_str(w.data, zel::Str(""))));
    EXPECT_TRUE(fmt::is_err(w.vtable->write_char(w.data, U'x')));
    fmt::StackBuf<2> two;
    fmt::DynWrite w2 = two.as_write();
    EXPECT_FALSE(fmt::is_err(w2.vtable->write_char(w2.data, U'x')));
    // U+007F is the last code point that encodes to a single byte, so it still fits in the one
    // byte left.
    EXPECT_FALSE(fmt::is_err(w2.vtable->write_char(w2.data, U'\x7F')));
    EXPECT_TRUE(fmt::is_err(w2.vtable->write_char(w2.data, U'y')));
    EXPECT_EQ(text(two.as_str()), "x\x7F");
    b.clear();
    // The text is five bytes, the full capacity, so it fits only if clear gave back all the room.
    EXPECT_FALSE(fmt::is_err(fmt::write_to<"{}-{}">(b.as_write(), 12, 34)));
    EXPECT_EQ(text(b.as_str()), "12-34");
    EXPECT_EQ(w.vtable->header.size, sizeof b);
}

TEST(StackBuf, CopiesEveryShortLengthExactly) {
    // Larger buffers copy short texts in fixed-size moves: every length
    // from 0 to 40, at every offset mod 8, lands byte for byte.
    const std::string src = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    for (usize at = 0; at < 8; ++at) {
        for (usize n = 0; n <= 40; ++n) {
            fmt::StackBuf<64> b;
            // Writes a filler of at bytes first, so that the text under test starts at that
            // offset. It comes from another part of src, which makes a copy landing in the wrong
            // place visible.
            ASSERT_FALSE(fmt::is_err(b.write_str(zel::Str(src.data() + 40 - at, at))));
            ASSERT_FALSE(fmt::is_err(b.write_str(zel::Str(src.data(), n))));
            EXPECT_EQ(text(b.as_str()), src.substr(40 - at, at) + src.substr(0, n)) << at << " " << n;
        }
    }
    // Small buffers use the same moves, up to their capacity.
    for (usize n = 0; n <= 17; ++n) {
        fmt::StackBuf<17> b;
        // Reading from offset 3 gives text that differs from the start of src, so a copy that
        // ignored the source pointer would be caught.
        ASSERT_FALSE(fmt::is_err(b.write_str(zel::Str(src.data() + 3, n))));
        EXPECT_EQ(text(b.as_str()), src.substr(3, n)) << n;
        // One more byte must be refused exactly when n has filled all 17, and accepted for each
        // shorter length.
        EXPECT_EQ(fmt::is_err(b.write_str(zel::Str("x"))), n == 17) << n;
    }
}

}  // namespace
