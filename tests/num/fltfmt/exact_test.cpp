// Exact float formatting against glibc's printf (%.*f and %.*e are exact and
// round half to even on the binary value), the examples and edge cases of
// the formatting rules, the entry points called directly (precisions a
// format string cannot spell), and the sink's errors passed through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/printf_floats.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/num/f16.hpp"

namespace {

using zel::u16;
using zel::u64;
using zel::usize;
using zel::fmt::Formatter;
using zel::fmt::FormattingOptions;

// Copies by length, since a Str carries its length and need not end in a 0.
std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

using zel_test::printf_e;
using zel_test::printf_f;

// Draws bit patterns, not magnitudes, so the exponents spread over the whole range and both signs
// and subnormals can occur. Infinities and NaN, about one pattern in 2048, are drawn again.
double random_finite(std::mt19937_64& rng) {
    for (;;) {
        u64 bits = rng();
        double v;
        std::memcpy(&v, &bits, 8);
        if (std::isfinite(v)) return v;
    }
}

// The list passes several borders of a double: 17 significant digits are enough to identify one,
// and the smallest subnormal ends after 1074 decimals, so 1100 asks for zeros beyond the last
// digit of any value.
const int PRECISIONS[] = {0, 1, 2, 3, 4, 6, 9, 12, 15, 16, 17, 18, 20, 25, 30, 40, 60, 100, 330, 770, 1100};

TEST(FloatExact, DecimalAgreesWithPrintf) {
    std::mt19937_64 rng(2404);
    int failed = 0;
    for (int i = 0; i < 3000; ++i) {
        double v = random_finite(rng);
        // Magnitudes that fixed notation can show in full, and any other.
        int unused_exp;
        // frexp reduces the value to a fraction from 0.5 up to 1, keeping its sign, and the new
        // exponent lies between -70 and 69. Without this, most random values would be huge, or so
        // small that fixed notation shows just zeros.
        if (i % 2 == 0) v = std::ldexp(std::frexp(v, &unused_exp), static_cast<int>(rng() % 140) - 70);
        for (int p : PRECISIONS) {
            // The long precisions run for one value in sixteen, which keeps the run short.
            if (p > 60 && i % 16 != 0) continue;
            std::string got = text(zel::format<"{:.*}">(p, v)), want = printf_f(v, p);
            // ++failed is reached just on a mismatch, so it counts them all while the output stops
            // after ten. hexfloat prints the exact binary value, enough to reproduce the case.
            if (got != want && ++failed <= 10) ADD_FAILURE() << std::hexfloat << v << " .%" << p << ": " << got;
        }
    }
    EXPECT_EQ(failed, 0);
}

TEST(FloatExact, ExponentialAgreesWithPrintf) {
    std::mt19937_64 rng(2405);
    int failed = 0;
    for (int i = 0; i < 4000; ++i) {
        double v = random_finite(rng);
        for (int p : PRECISIONS) {
            // The cut is lower than in the fixed-notation test: here precisions of 40 and more are
            // kept for one value in sixteen.
            if (p > 30 && i % 16 != 0) continue;
            std::string got = text(zel::format<"{:.*e}">(p, v)), want = printf_e(v, p);
            if (got != want && ++failed <= 10) ADD_FAILURE() << std::hexfloat << v << " .%" << p << "e: " << got;
        }
    }
    EXPECT_EQ(failed, 0);
}

// Ties: values exactly halfway at the requested position, where only the
// binary value decides; halves of small integers, and quarters and eighths.
TEST(FloatExact, TiesRoundToEven) {
    int failed = 0;
    for (int n = -2000; n <= 2000; ++n) {
        // Dividing by a power of two is exact for these small integers, so a tie is a real tie in
        // binary. 5 / 2 = 2.5 gives "2" at precision 0, and 3 / 8 = 0.375 gives "0.38" at
        // precision 2.
        for (double den : {2.0, 4.0, 8.0, 1024.0}) {
            double v = n / den;
            for (int p : {0, 1, 2, 3}) {
                std::string got = text(zel::format<"{:.*}">(p, v)), want = printf_f(v, p);
                if (got != want && ++failed <= 10) ADD_FAILURE() << v << " ." << p << ": " << got << " vs " << want;
                got = text(zel::format<"{:.*e}">(p, v));
                want = printf_e(v, p);
                // Zero is left out of the exponential comparison; its exponential forms are
                // spelled out as rows in FloatEdges.
                if (v != 0 && got != want && ++failed <= 10)
                    ADD_FAILURE() << v << " ." << p << "e: " << got << " vs " << want;
            }
        }
    }
    EXPECT_EQ(failed, 0);
}

TEST(FloatExact, NarrowTypesAgreeWithPrintf) {
    std::mt19937_64 rng(2406);
    int failed = 0;
    for (int i = 0; i < 3000; ++i) {
        zel::u32 b = static_cast<zel::u32>(rng());
        float f;
        std::memcpy(&f, &b, 4);
        if (!std::isfinite(f)) continue;
        // 160 goes past the 149 decimals of the smallest 32-bit subnormal, 2^-149.
        for (int p : {0, 1, 3, 8, 9, 12, 40, 160}) {
            // A float widens to double without loss, so printf's digits for the double are also
            // the exact digits of the float.
            std::string got = text(zel::format<"{:.*}">(p, f)), want = printf_f(f, p);
            if (got != want && ++failed <= 10) ADD_FAILURE() << "f32 " << f << " ." << p << ": " << got;
            got = text(zel::format<"{:.*e}">(p, f));
            want = printf_e(f, p);
            if (got != want && ++failed <= 10) ADD_FAILURE() << "f32 " << f << " ." << p << "e: " << got;
        }
    }
    // All 16-bit patterns are visited, negative ones included; infinities and NaN are skipped
    // below.
    for (zel::u32 bits = 0; bits < 0x10000; ++bits) {
        zel::f16 h = zel::num::f16_from_bits(static_cast<u16>(bits));
        double d = zel::num::f16_to_f32(h);
        if (!std::isfinite(d)) continue;
        // The precision follows the low bits, 0 to 11, so neighbouring values are tried at
        // different precisions without running every pair.
        int p = static_cast<int>(bits % 12);
        std::string got = text(zel::format<"{:.*}">(p, h)), want = printf_f(d, p);
        if (got != want && ++failed <= 10) ADD_FAILURE() << "f16 " << std::hex << bits << " ." << p << ": " << got;
        got = text(zel::format<"{:.*E}">(p, h));
        want = printf_e(d, p);
        // The reference is written with a small e, and this request asks for a capital one. The
        // digits are the same, so changing that letter is enough.
        for (char& c : want)
            if (c == 'e') c = 'E';
        if (got != want && ++failed <= 10) ADD_FAILURE() << "f16 " << std::hex << bits << " ." << p << "E: " << got;
    }
    EXPECT_EQ(failed, 0);
}

// One table entry: the text already rendered, the text wanted, and a label naming the request and
// value for the failure message.
struct Row {
    std::string got;
    const char* want;
    const char* what;
};
// request has to be a string literal: it is used as a template argument, and it is joined with the
// text of value to form the label.
#define ROW(request, value, want) \
    Row { text(zel::format<request>(value)), want, request " of " #value }

// The rows pin how the forms differ. Debug keeps a ".0" and changes to an exponent below 1e-4 and
// from 1e16 on, while Display writes 1e16 and 1e-7 in full. NaN takes no sign even with +, whereas
// infinity does, and zero padding goes between the sign and the text, as in "-00inf". At three
// decimals 0.0005 gives "0.001", because its stored value lies just above the half.
TEST(FloatEdges, ExamplesOfTheRules) {
    const double inf = INFINITY, nan = NAN;
    Row rows[] = {
        ROW("{}", 1.0, "1"),
        ROW("{:?}", 1.0, "1.0"),
        ROW("{}", 0.1, "0.1"),
        ROW("{:?}", 1e15, "1000000000000000.0"),
        ROW("{:?}", 1e16, "1e16"),
        ROW("{}", 1e16, "10000000000000000"),
        ROW("{:?}", 0.0001, "0.0001"),
        ROW("{:?}", 0.00001, "1e-5"),
        ROW("{}", 1e-7, "0.0000001"),
        ROW("{}", -0.0, "-0"),
        ROW("{:?}", -0.0, "-0.0"),
        ROW("{:.2}", 0.125, "0.12"),
        ROW("{:.2}", 0.375, "0.38"),
        ROW("{:.0}", 0.5, "0"),
        ROW("{:.0}", 1.5, "2"),
        ROW("{:.0}", 2.5, "2"),
        ROW("{:e}", 1234.5, "1.2345e3"),
        ROW("{:.2e}", 1234.5, "1.23e3"),
        ROW("{:e}", 0.0, "0e0"),
        ROW("{:.2e}", 0.0, "0.00e0"),
        ROW("{:E}", 0.0, "0E0"),
        ROW("{:.1E}", -0.0, "-0.0E0"),
        ROW("{:+}", nan, "NaN"),
        ROW("{:+?}", nan, "NaN"),
        ROW("{:+e}", -nan, "NaN"),
        ROW("{}", -inf, "-inf"),
        ROW("{:06}", -inf, "-00inf"),
        ROW("{:?}", inf, "inf"),
        ROW("{:+}", inf, "+inf"),
        ROW("{:.3}", inf, "inf"),
        ROW("{:.3e}", -inf, "-inf"),
        ROW("{:+}", 0.0, "+0"),
        ROW("{:+?}", 0.0, "+0.0"),
        ROW("{:+.2e}", 1234.5, "+1.23e3"),
        ROW("{:+.2e}", -0.000123456, "-1.23e-4"),
        ROW("{:?}", 5e-324, "5e-324"),
        ROW("{:?}", 1.7976931348623157e308, "1.7976931348623157e308"),
        ROW("{:?}", 2.2250738585072014e-308, "2.2250738585072014e-308"),  // 2^-1022
        ROW("{:e}", 0x1p-1022, "2.2250738585072014e-308"),
        ROW("{:.3}", 0.0004, "0.000"),
        ROW("{:.3}", 0.0005, "0.001"),
        ROW("{:.3}", -0.0004, "-0.000"),
        ROW("{:.0}", 0.4, "0"),
        ROW("{:.1}", 0.96, "1.0"),
        ROW("{:.1}", 9.96, "10.0"),
        ROW("{:.0e}", 9.6, "1e1"),
        ROW("{:.2e}", 9.999, "1.00e1"),
        ROW("{:?}", 1e-4f, "0.0001"),
        ROW("{:?}", 9.9999e-5f, "9.9999e-5"),
        ROW("{:?}", 1e16f, "1e16"),
        ROW("{:?}", 9.999999e15f, "9999999000000000.0"),
        ROW("{:?}", 3.4028235e38f, "3.4028235e38"),
        ROW("{:?}", 0.1f, "0.1"),
        ROW("{}", 16777216.0f, "16777216"),
        ROW("{:>8}", 1.5, "     1.5"),
        ROW("{:<8?}", 1.0, "1.0     "),
        ROW("{:^9e}", 1234.5, "1.2345e3 "),
        ROW("{:08.2}", -1.5, "-0001.50"),
        ROW("{:+08?}", 2.0, "+00002.0"),
        ROW("{:08e}", 1234.5, "1.2345e3"),
        ROW("{:010e}", -1234.5, "-01.2345e3"),
        ROW("{:x>6}", nan, "xxxNaN"),
        ROW("{:06}", nan, "000NaN"),
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(FloatEdges, HalfPrecisionBounds) {
    using zel::num::f16_from_bits;
    // The largest value shows both modes side by side: the shortest digits 655 are filled up with
    // zeros to 65500, while a precision asks for the exact value, 65504. 0x068e and 0x068d are
    // neighbours on either side of the point where Debug changes to an exponent.
    Row rows[] = {
        ROW("{:?}", f16_from_bits(0x7bff), "65500.0"),  // 65504: its interval (65488, 65520)
        ROW("{}", f16_from_bits(0x7bff), "65500"),      ROW("{:.0}", f16_from_bits(0x7bff), "65504"),
        ROW("{:?}", f16_from_bits(0x7c00), "inf"),      ROW("{:?}", f16_from_bits(0xfc00), "-inf"),
        ROW("{:?}", f16_from_bits(0x7e00), "NaN"),      ROW("{}", f16_from_bits(0x2000), "0.007813"),
        ROW("{:?}", f16_from_bits(0x068e), "0.0001"),  // the 16-bit value nearest 1e-4
        ROW("{:?}", f16_from_bits(0x068d), "9.996e-5"), ROW("{:?}", f16_from_bits(0x0001), "6e-8"),
        ROW("{:?}", f16_from_bits(0x8000), "-0.0"),     ROW("{:+.1e}", f16_from_bits(0x3c00), "+1.0e0"),
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(FloatEdges, HugePrecisionsWriteZerosWithoutDigits) {
    // 0.1's binary value has 55 significant digits; the rest are zeros.
    EXPECT_EQ(text(zel::format<"{:.1000}">(0.1)), printf_f(0.1, 1000));
    std::string one = text(zel::format<"{:.65535}">(1.0));
    EXPECT_EQ(one, "1." + std::string(65535, '0'));
    // 40000 decimals would need a limit of -40000, below the -32768 that a 16-bit limit can hold.
    // The result still has to be the exact digits followed by zeros.
    std::string small = text(zel::format<"{:.40000}">(5e-324));
    EXPECT_EQ(small, printf_f(5e-324, 40000));
    std::string e = text(zel::format<"{:.65535e}">(-0.1));
    EXPECT_EQ(e, printf_e(-0.1, 65535));
    EXPECT_EQ(text(zel::format<"{:.40000}">(1e300)), printf_f(1e300, 40000));
    EXPECT_EQ(text(zel::format<"{:.1100e}">(5e-324)), printf_e(5e-324, 1100));
}

// A sink of fixed capacity that fails once it is full, and records how many
// writes reached it.
struct Bounded {
    std::string out;
    // The limit on the total bytes held in out, not on a single write.
    size_t cap;
    int writes = 0;
    zel::fmt::Result write_str(zel::Str s) {
        // Counted before the capacity test, so refused writes are included.
        ++writes;
        // A piece is taken whole or refused whole: with 5 bytes free, a 10-byte piece adds
        // nothing. Text accepted earlier stays in out.
        if (out.size() + s.len > cap) return zel::fmt::ERR;
        out.append(s.chars, s.len);
        return zel::fmt::OK;
    }
};

// Runs fn on a Formatter that writes into b. WIDTH_SET is added just for a nonzero width, so the
// default of 0 means that no width was requested, not a width of zero.
template <typename F> zel::fmt::Result call(Bounded& b, F&& fn, u16 width = 0, zel::u32 flags = 0) {
    Formatter f{
        zel::fmt::as_dyn_write(b),
        FormattingOptions{zel::fmt::flags::DEFAULT | flags | (width ? zel::fmt::flags::WIDTH_SET : 0u), width, 0}};
    return fn(&f);
}

TEST(FloatEntryPoints, CalledDirectly) {
    namespace ff = zel::fmt::float_;
    // The lambdas below must convert to plain function pointers and so cannot capture anything.
    // Static variables can be used without a capture.
    static const double x = 0.1, big = 1.0, tiny = 5e-324, z = -0.0;
    static const float xf = 0.5f;
    static const zel::f16 h = zel::num::f16_from_bits(0x3e00);  // 1.5
    // The number after the sign flag is a minimum for the shortest decimal form, so 0.1 with 3
    // becomes "0.100", and a precise count for the exact forms. The last flag of the exponential
    // forms chooses a capital E.
    struct Case {
        zel::fmt::Result (*fn)(Formatter*);
        std::string want;
    } cases[] = {
        {[](Formatter* f) { return ff::float_to_decimal_common_shortest(f, &x, true, 3); }, "+0.100"},
        {[](Formatter* f) { return ff::float_to_decimal_common_shortest(f, &z, false, 2); }, "-0.00"},
        {[](Formatter* f) { return ff::float_to_decimal_common_exact(f, &x, false, 5); }, "0.10000"},
        // Beyond what a 16-bit exponent can name as a limit.
        {[](Formatter* f) { return ff::float_to_decimal_common_exact(f, &big, false, 100000); },
         "1." + std::string(100000, '0')},
        {[](Formatter* f) { return ff::float_to_decimal_common_exact(f, &tiny, false, 32768); },
         printf_f(5e-324, 32768)},
        {[](Formatter* f) { return ff::float_to_exponential_common_shortest(f, &x, true, true); }, "+1E-1"},
        {[](Formatter* f) { return ff::float_to_exponential_common_exact(f, &x, false, 2, false); }, "1.00e-1"},
        {[](Formatter* f) { return ff::float_to_exponential_common_exact(f, &x, false, 0, true); }, "1E-1"},
        {[](Formatter* f) { return ff::float_to_exponential_common_exact(f, &z, false, 0, false); }, "-0e0"},
        {[](Formatter* f) { return ff::float_to_exponential_common_exact(f, &big, false, 70000, false); },
         "1." + std::string(70000, '0') + "e0"},
        {[](Formatter* f) { return ff::float_to_decimal_common_shortest(f, &xf, false, 0); }, "0.5"},
        {[](Formatter* f) { return ff::float_to_exponential_common_exact(f, &xf, true, 1, false); }, "+5.0e-1"},
        {[](Formatter* f) { return ff::float_to_decimal_common_exact(f, &h, false, 2); }, "1.50"},
        {[](Formatter* f) { return ff::float_to_exponential_common_shortest(f, &h, false, false); }, "1.5e0"},
    };
    for (const Case& c : cases) {
        // The capacity is far above the longest text here, 100002 bytes, so a write cannot fail
        // for lack of room.
        Bounded b{{}, 1 << 20};
        EXPECT_EQ(call(b, c.fn), zel::fmt::OK);
        EXPECT_EQ(b.out, c.want);
    }
}

TEST(FloatEntryPoints, SinkErrorsPassThrough) {
    auto display = [](Formatter* f) {
        static const double v = -1234.5678;
        return zel::fmt::float_::display_f64(&v, f);
    };
    // Produces "1." and 300 zeros, 302 bytes in all, which is the number the capacities below are
    // built around.
    auto long_zeros = [](Formatter* f) {
        static const double v = 1.0;
        return zel::fmt::float_::float_to_decimal_common_exact(f, &v, false, 300);
    };
    // Unpadded short text is one write; a sink that takes nothing fails it.
    for (size_t cap : {size_t(0), size_t(5)}) {
        Bounded b{{}, cap};
        EXPECT_EQ(call(b, display), zel::fmt::ERR) << cap;
    }
    Bounded whole{{}, 100};
    EXPECT_EQ(call(whole, display), zel::fmt::OK);
    EXPECT_EQ(whole.out, "-1234.5678");
    EXPECT_EQ(whole.writes, 1);
    // Padded, and too long for one piece: part by part, each failure seen.
    for (size_t cap : {size_t(0), size_t(1), size_t(2), size_t(64), size_t(301)}) {
        Bounded b{{}, cap};
        EXPECT_EQ(call(b, long_zeros), zel::fmt::ERR) << cap;
        // A fresh sink, because the first one may already hold part of the long text.
        Bounded p{{}, cap};
        EXPECT_EQ(call(p, display, 14, zel::fmt::flags::SIGN_AWARE_ZERO_PAD), cap >= 14 ? zel::fmt::OK : zel::fmt::ERR)
            << cap;
    }
    // Exactly the size of the text: the last piece still fits, since the sink refuses just what
    // goes over its capacity.
    Bounded all{{}, 302};
    EXPECT_EQ(call(all, long_zeros), zel::fmt::OK);
    EXPECT_EQ(all.out, "1." + std::string(300, '0'));
    // "-1234.5678" has 10 characters, so width 14 adds four zeros after the sign and fills this
    // sink to the last byte.
    Bounded padded{{}, 14};
    EXPECT_EQ(call(padded, display, 14, zel::fmt::flags::SIGN_AWARE_ZERO_PAD), zel::fmt::OK);
    EXPECT_EQ(padded.out, "-00001234.5678");
}

}  // namespace
