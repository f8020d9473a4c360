// The part layouts of generated digits, and a formatted number's own copy
// into a byte buffer: every branch of the point's placement and of the
// exponent, the zeros appended for a precision, and the preconditions.
#include <gtest/gtest.h>

#include <string>

#include "zel/base/num/imp/flt2dec/layout.hpp"

namespace {

using zel::Bytes;
using zel::i16;
using zel::u8;
using zel::usize;
using zel::num::imp::fmt::Formatted;
using zel::num::imp::fmt::Part;
namespace flt2dec = zel::num::imp::flt2dec;

// Checks that digits and a decimal exponent become the right sequence of text parts, and that
// those parts copy into bytes correctly. Each table row goes to a layout function, which fills a
// caller-supplied Part array and returns the slice it used, and render turns that slice into a
// string to compare. The array must outlive every read of the slice. The later tests cover buffers
// that are too short, number widths and the asserted preconditions.
Bytes digits(const char* s) { return Bytes(reinterpret_cast<const u8*>(s), __builtin_strlen(s)); }

// The parts as text, through Formatted::write, and checked against the
// lengths the parts report.
std::string render(zel::Slice<const Part> parts, zel::Str sign = zel::Str()) {
    Formatted f{sign, parts};
    // Sized from len() and filled with '?', so a byte that write leaves untouched shows up in the
    // comparison.
    std::string out(f.len(), '?');
    zel::Option<usize> n = f.write(zel::Slice<u8>(reinterpret_cast<u8*>(out.data()), out.size()));
    // EXPECT rather than ASSERT, since a fatal assertion needs a void function; the test runs on,
    // so value() is guarded below.
    EXPECT_TRUE(n.is_some());
    if (n.is_some()) {
        EXPECT_EQ(n.value(), out.size());
    }
    return out;
}

TEST(Layout, DecimalPlacesThePointByTheExponent) {
    struct Case {
        const char* d;
        // The value is 0.d times 10^k: "123" with k = 2 is 12.3, and with k = -2 it is 0.00123.
        i16 k;
        // A minimum number of fraction digits, never a cut: "123" at k = 2 stays 12.3 for 1 and
        // becomes 12.3000 for 4.
        usize frac;
        const char* want;
        usize nparts;
    } cases[] = {
        // the point before every digit
        {"123", 0, 0, "0.123", 3},
        {"123", -2, 0, "0.00123", 3},
        {"123", -2, 7, "0.0012300", 4},
        {"123", -2, 5, "0.00123", 3},  // exactly the digits there are
        {"5", -323, 0, nullptr, 3},
        // the point inside
        {"123", 1, 0, "1.23", 3},
        {"123", 2, 0, "12.3", 3},
        {"123", 2, 1, "12.3", 3},
        {"123", 2, 4, "12.3000", 4},
        // the point after every digit
        {"123", 3, 0, "123", 2},
        {"123", 5, 0, "12300", 2},
        {"123", 5, 1, "12300.0", 4},
        {"1", 17, 3, "10000000000000000.000", 4},
    };
    for (const Case& c : cases) {
        Part buf[4];
        auto parts = flt2dec::digits_to_dec_str(digits(c.d), c.k, c.frac, zel::Slice<Part>(buf, 4));
        EXPECT_EQ(parts.len, c.nparts) << c.d << " " << c.k << " " << c.frac;
        // A null want stands for the long subnormal text, built here: k = -323 puts 323 zeros
        // between the point and the 5.
        std::string want = c.want ? c.want : "0." + std::string(323, '0') + "5";
        EXPECT_EQ(render(parts), want) << c.d << " " << c.k << " " << c.frac;
    }
}

TEST(Layout, ExponentialShowsOneDigitBeforeThePoint) {
    struct Case {
        const char* d;
        i16 k;
        // Counts all significant digits, including the one before the point: "12345" with 7 gains
        // two zeros, 1.234500. The printed exponent is k - 1.
        usize min;
        bool upper;
        const char* want;
    } cases[] = {
        {"1", 1, 0, false, "1e0"},
        {"1", 1, 1, false, "1e0"},
        {"1", 1, 3, false, "1.00e0"},
        {"12345", 4, 0, false, "1.2345e3"},
        {"12345", 4, 7, true, "1.234500E3"},
        {"5", -323, 0, false, "5e-324"},
        {"17976931348623157", 309, 0, false, "1.7976931348623157e308"},
        {"25", 0, 0, true, "2.5E-1"},
        {"25", 0, 2, false, "2.5e-1"},
        {"7", 5, 1, true, "7E4"},
    };
    for (const Case& c : cases) {
        Part buf[6];
        auto parts = flt2dec::digits_to_exp_str(digits(c.d), c.k, c.min, c.upper, zel::Slice<Part>(buf, 6));
        EXPECT_EQ(render(parts), c.want) << c.d << " " << c.k << " " << c.min;
    }
}

TEST(Layout, FormattedWriteFailsWhenTheBufferIsShort) {
    Part buf[4];
    auto parts = flt2dec::digits_to_dec_str(digits("15"), 1, 40, zel::Slice<Part>(buf, 4));
    Formatted f{zel::Str("-"), parts};
    // The sign, then "1.", then 40 fraction digits: the 5 and 39 zeros.
    ASSERT_EQ(f.len(), 1 + 2 + 40);
    u8 out[64];
    // From no room for the sign up to one byte short of the 43 needed.
    for (usize n : {usize(0), usize(1), usize(3), usize(42)}) {
        EXPECT_FALSE(f.write(zel::Slice<u8>(out, n)).is_some()) << n;
    }
    ASSERT_TRUE(f.write(zel::Slice<u8>(out, 43)).is_some());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 43), "-1.5" + std::string(39, '0'));
    // Num parts of every width.
    for (zel::u16 v : {0, 9, 10, 99, 100, 65535}) {
        Part p = Part::number(v);
        u8 b[5];
        // One byte short must fail at each width; for 0 that is an empty slice.
        EXPECT_FALSE(p.write(zel::Slice<u8>(b, p.len() - 1)).is_some());
        ASSERT_TRUE(p.write(zel::Slice<u8>(b, 5)).is_some());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), p.len()), std::to_string(v));
    }
}

TEST(LayoutDeathTest, Preconditions) {
    Part buf[6];
    EXPECT_DEATH(flt2dec::digits_to_dec_str(digits(""), 1, 0, zel::Slice<Part>(buf, 4)),
                 "assertion failed: !buf.is_empty\\(\\)");
    EXPECT_DEATH(flt2dec::digits_to_dec_str(digits("01"), 1, 0, zel::Slice<Part>(buf, 4)),
                 "assertion failed: buf\\[0\\] > b'0'");
    // "1" at k = 1 needs only two parts, yet room for four is required whatever the layout.
    EXPECT_DEATH(flt2dec::digits_to_dec_str(digits("1"), 1, 0, zel::Slice<Part>(buf, 3)),
                 "assertion failed: parts.len\\(\\) >= 4");
    EXPECT_DEATH(flt2dec::digits_to_exp_str(digits("1"), 1, 0, false, zel::Slice<Part>(buf, 5)),
                 "assertion failed: parts.len\\(\\) >= 6");
    EXPECT_DEATH(flt2dec::digits_to_exp_str(digits("0"), 1, 0, false, zel::Slice<Part>(buf, 6)),
                 "assertion failed: buf\\[0\\] > b'0'");
}

}  // namespace
