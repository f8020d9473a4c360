// Float digit generation: decoding against the C library's neighbours, the
// shortest digits against Python's repr (f64) and exact fractions (f32, every
// f16), exact mode against Python's decimals and printf, and Grisu against
// Dragon wherever Grisu answers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "panic_of.hpp"
#include "zel/base/num/imp/flt2dec/decoder.hpp"
#include "zel/base/num/imp/flt2dec/round_up.hpp"
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"
#include "zel/base/num/imp/flt2dec/strategy/grisu.hpp"

using namespace zel;
using namespace zel::num::imp::flt2dec;
namespace bignum = zel::num::imp::bignum;
namespace dragon = zel::num::imp::flt2dec::strategy::dragon;
namespace grisu = zel::num::imp::flt2dec::strategy::grisu;
using decoder::Decoded;
using decoder::FullDecoded;

namespace {

using Kind = FullDecoded::Kind;

// A class other than Finite is recorded as a failure but does not stop the caller: EXPECT is used
// because ASSERT cannot return from a function that has a result. The finite member is returned
// either way.
Decoded finite(const decoder::SignedDecoded& s) {
    EXPECT_EQ(s.full.kind, Kind::Finite);
    return s.full.finite;
}

// Turns a bit pattern from a case file into a decoded value. Widths 64 and 32 go through the
// native type; any other width is taken as 16 and uses the low 16 bits.
Decoded decode_bits(u64 bits, int width) {
    if (width == 64) {
        double v;
        std::memcpy(&v, &bits, 8);
        return finite(decoder::decode(v));
    }
    if (width == 32) {
        u32 b = static_cast<u32>(bits);
        float v;
        std::memcpy(&v, &b, 4);
        return finite(decoder::decode(v));
    }
    // By value: the library's 16-bit type on either architecture.
    Decoded d = finite(decoder::decode(num::f16_from_bits(static_cast<u16>(bits))));
    // Half precision has two ways in, by value and by bits. Comparing them here makes each 16-bit
    // case check both.
    EXPECT_EQ(d, finite(decoder::decode_f16_bits(static_cast<u16>(bits))));
    return d;
}

// A result in the form 0.digits x 10^k: 0.007813 is {"7813", -2}, and 2 is {"2", 1}. The digits
// carry no point and no leading zeros, so the position lies in k alone.
struct Out {
    std::string digits;
    int k;
    bool operator==(const Out&) const = default;
};
// Lets GoogleTest print readable digits and exponent when two results differ.
std::ostream& operator<<(std::ostream& o, const Out& d) { return o << d.digits << " k=" << d.k; }

// Copies d.len digits out of buf, so the result stays valid after the buffer is used for the next
// call.
Out out(const u8* buf, Digits d) { return {std::string(reinterpret_cast<const char*>(buf), d.len), d.exp}; }

// Runs f(line fields) for each line of a case file.
template <typename F> usize each_case(const char* path, F f) {
    std::ifstream in(path);
    // A file that cannot be opened is a failure here and also gives a count of 0, since the loop
    // below then reads nothing.
    EXPECT_TRUE(in) << path;
    std::string line;
    usize n = 0;
    while (std::getline(in, line)) {
        // Names the current case line in whatever failure f reports.
        SCOPED_TRACE(line);
        std::istringstream s(line);
        f(s);
        ++n;
    }
    return n;
}

// fallbacks counts the cases that format_shortest_opt declined, which is an allowed answer and not
// a failure.
struct ShortestCounts {
    usize cases = 0, fallbacks = 0;
};

// Both strategies against the expected digits; Grisu, where it answers,
// must agree.
ShortestCounts check_shortest(const char* path, int width) {
    ShortestCounts c;
    c.cases = each_case(path, [&](std::istringstream& s) {
        std::string hex, want;
        int k;
        s >> hex >> want >> k;
        Decoded d = decode_bits(std::stoull(hex, nullptr, 16), width);
        // One buffer serves three calls in turn. That works because out() copies the digits into a
        // string before the next call overwrites them.
        u8 buf[MAX_SIG_DIGITS];
        Out expected{want, k};
        EXPECT_EQ(out(buf, dragon::format_shortest(d, BytesMut(buf, sizeof buf))), expected) << "dragon";
        Option<Digits> g = grisu::format_shortest_opt(d, BytesMut(buf, sizeof buf));
        if (g.is_some()) {
            EXPECT_EQ(out(buf, g.value()), expected) << "grisu";
        } else {
            // Declining is correct behaviour; the callers decide how much of it to accept.
            ++c.fallbacks;
        }
        // The version with fallback has to give the expected digits in the declined cases too, so
        // it is checked for each line, whichever way the optional call went.
        EXPECT_EQ(out(buf, grisu::format_shortest(d, BytesMut(buf, sizeof buf))), expected) << "with fallback";
    });
    return c;
}

}  // namespace

TEST(Flt2decDecode, ClassesAndSigns) {
    EXPECT_EQ(decoder::decode(0.0).full.kind, Kind::Zero);
    // The sign is reported beside the class, not as part of it, which is how -0.0 stays distinct
    // from 0.0.
    EXPECT_FALSE(decoder::decode(0.0).negative);
    EXPECT_EQ(decoder::decode(-0.0).full.kind, Kind::Zero);
    EXPECT_TRUE(decoder::decode(-0.0).negative);
    EXPECT_EQ(decoder::decode(INFINITY).full.kind, Kind::Infinite);
    EXPECT_TRUE(decoder::decode(-INFINITY).negative);
    EXPECT_EQ(decoder::decode(NAN).full.kind, Kind::Nan);
    EXPECT_EQ(decoder::decode(-NAN).full.kind, Kind::Nan);
    EXPECT_EQ(decoder::decode(-1.5f).full.kind, Kind::Finite);
    EXPECT_TRUE(decoder::decode(-1.5f).negative);
    EXPECT_EQ(decoder::decode(INFINITY * 1.0f).full.kind, Kind::Infinite);
    // In the 16-bit layout, an exponent field of all ones means infinity when the fraction is zero
    // and NaN otherwise, so 0x7C00 and 0x7C01 are the two sides of that border. 0xFBFF is the
    // negative finite value of largest magnitude.
    EXPECT_EQ(decoder::decode_f16_bits(0x7C00).full.kind, Kind::Infinite);
    EXPECT_EQ(decoder::decode_f16_bits(0x7C01).full.kind, Kind::Nan);
    EXPECT_EQ(decoder::decode_f16_bits(0x8000).full.kind, Kind::Zero);
    EXPECT_TRUE(decoder::decode_f16_bits(0x8000).negative);
    EXPECT_EQ(decoder::decode_f16_bits(0xFBFF).full.kind, Kind::Finite);
}

// value = mant x 2^exp, and the ends are the half-way points to the
// neighbours (nextafter in long double, which holds them exactly); the one
// deviation is the smallest normal, whose lower gap the rule takes as half
// the upper one like every power of two.
template <typename T> void check_decoded_against_neighbours(T v) {
    Decoded d = finite(decoder::decode(v));
    long double x = v;
    // The neighbours are taken in T, because the gap depends on that type's precision; the
    // widening to long double comes afterwards.
    long double next = std::nextafter(v, static_cast<T>(INFINITY));
    long double prev = std::nextafter(v, static_cast<T>(0));
    long double lo_want = (prev + x) / 2, hi_want = (x + next) / 2;
    // A quarter of the upper gap is half of a lower gap that is itself taken as half the upper
    // one. The true neighbour below is a full gap away, so the midpoint computed above would not
    // match the decoder here.
    if (v == std::numeric_limits<T>::min()) lo_want = x - (next - x) / 4;
    // The next value above the largest finite one is infinity, which would make the midpoint
    // infinite. The gap below is mirrored upwards instead.
    if (std::isinf(static_cast<T>(next))) hi_want = x + (x - prev) / 2;  // the largest finite value
    EXPECT_EQ(std::ldexp(static_cast<long double>(d.mant), d.exp), x);
    EXPECT_EQ(std::ldexp(static_cast<long double>(d.mant - d.minus), d.exp), lo_want);
    EXPECT_EQ(std::ldexp(static_cast<long double>(d.mant + d.plus), d.exp), hi_want);
    // Keeps just the stored fraction bits, 52 for double and 23 for float. The implicit leading
    // bit is missing, but it cannot change whether the significand is even.
    u64 sig = std::is_same_v<T, double> ? (std::bit_cast<u64>(static_cast<double>(v)) & ((u64{1} << 52) - 1))
                                        : (std::bit_cast<u32>(static_cast<float>(v)) & ((1u << 23) - 1));
    // A value exactly at an end lies half way between two floats, and reading it back rounds to
    // the even significand. The ends therefore belong to the interval just when this significand
    // is even.
    EXPECT_EQ(d.inclusive, sig % 2 == 0);
}

TEST(Flt2decDecode, EndsAreTheHalfWayPoints) {
    // A fixed seed repeats the same values in each run, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    const double fixed64[] = {DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 1.0, 0.1, 0x1p-1022, 0x1p-1021, 0x1p1023, 3.0, 1e23};
    for (double v : fixed64) {
        SCOPED_TRACE(v);
        check_decoded_against_neighbours(v);
    }
    const float fixed32[] = {FLT_MIN, FLT_MAX, FLT_TRUE_MIN, 1.0f, 0.1f, 0x1p-125f, 16777216.0f};
    for (float v : fixed32) {
        SCOPED_TRACE(v);
        check_decoded_against_neighbours(v);
    }
    for (int i = 0; i < 2000; ++i) {
        // Clearing the top bit makes the value non-negative. Zero, infinities and NaN are skipped
        // because the check needs a finite value with a neighbour on the side of zero.
        double v = std::bit_cast<double>(rng() & ~(u64{1} << 63));
        if (!std::isfinite(v) || v == 0) continue;
        SCOPED_TRACE(v);
        check_decoded_against_neighbours(v);
        float f = std::bit_cast<float>(static_cast<u32>(rng()) & 0x7FFFFFFFu);
        if (!std::isfinite(f) || f == 0) continue;
        check_decoded_against_neighbours(f);
    }
}

TEST(Flt2decDecode, F16Layout) {
    // Smallest subnormal 2^-24, smallest normal 2^-14 (a power of two), one,
    // the largest 65504 = 2047 x 2^5.
    EXPECT_EQ(finite(decoder::decode_f16_bits(0x0001)), (Decoded{2, 1, 1, -25, false}));
    // The fields are mant, minus, plus, exp and inclusive. 4096 x 2^-26 is 2^-14; the spacing
    // above it is 2^-24, so plus is 2 units of 2^-26, half that spacing, and minus is 1 because it
    // is a power of two.
    EXPECT_EQ(finite(decoder::decode_f16_bits(0x0400)), (Decoded{4096, 1, 2, -26, true}));
    EXPECT_EQ(finite(decoder::decode_f16_bits(0x3C00)), (Decoded{4096, 1, 2, -12, true}));
    // 4094 x 2^4 = 65504, with ends 4093 x 16 = 65488 and 4095 x 16 = 65520. The significand 2047
    // is odd, so the ends are excluded.
    EXPECT_EQ(finite(decoder::decode_f16_bits(0x7BFF)), (Decoded{4094, 1, 1, 4, false}));
}

// round_up adds one to the last digit in place. When the carry runs through all nines, the buffer
// becomes a 1 with zeros and the digit to append is returned: "999" turns into "100" plus '0',
// together 1000. The length stays the same, so the caller has to append the digit if it has room
// and raise the exponent. An empty buffer returns '1'.
TEST(Flt2decRoundUp, CarriesAndGrows) {
    struct Case {
        const char* in;
        const char* out;
        int extra;  // appended digit or 0
    } cases[] = {
        {"", "", '1'},       {"1", "2", 0},       {"9", "1", '0'}, {"129", "130", 0},
        {"1999", "2000", 0}, {"999", "100", '0'}, {"18", "19", 0},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        Option<u8> extra = round_up(BytesMut(reinterpret_cast<u8*>(s.data()), s.size()));
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_EQ(extra.is_some() ? extra.value() : 0, c.extra) << c.in;
    }
}

TEST(GrisuCachedPow10, MatchesExactPowers) {
    usize i = 0;
    each_case(ZEL_CACHED_POW10_CASES, [&](std::istringstream& s) {
        u64 f;
        int e, k;
        s >> f >> e >> k;
        // Stops a case file longer than the table before it indexes past the end. ASSERT leaves
        // just the lambda, so i then stays put and each further line fails here as well.
        ASSERT_LT(i, grisu::CACHED_POW10_LEN);
        EXPECT_EQ(grisu::CACHED_POW10[i].f, f);
        EXPECT_EQ(grisu::CACHED_POW10[i].e, e);
        EXPECT_EQ(grisu::CACHED_POW10[i].k, k);
        ++i;
    });
    // Catches a case file shorter than the table, whose remaining entries would otherwise go
    // unchecked.
    EXPECT_EQ(i, grisu::CACHED_POW10_LEN);
    EXPECT_EQ(grisu::CACHED_POW10[0].e, grisu::CACHED_POW10_FIRST_E);
    EXPECT_EQ(grisu::CACHED_POW10[grisu::CACHED_POW10_LEN - 1].e, grisu::CACHED_POW10_LAST_E);
}

TEST(Flt2decShortest, F64AgainstRepr) {
    ShortestCounts c = check_shortest(ZEL_SHORTEST64_CASES, 64);
    std::printf("f64 shortest: Grisu declined %zu of %zu\n", c.fallbacks, c.cases);
    // Grisu is the fast path: it answers for nearly every value.
    EXPECT_LT(c.fallbacks * 50, c.cases);
}

TEST(Flt2decShortest, F32AgainstExactFractions) {
    ShortestCounts c = check_shortest(ZEL_SHORTEST32_CASES, 32);
    std::printf("f32 shortest: Grisu declined %zu of %zu\n", c.fallbacks, c.cases);
}

TEST(Flt2decShortest, EveryF16) {
    ShortestCounts c = check_shortest(ZEL_SHORTEST16_CASES, 16);
    std::printf("f16 shortest: Grisu declined %zu of %zu\n", c.fallbacks, c.cases);
    // The positive finite patterns run from 0x0001 to 0x7BFF, which is 0x7C00 - 1 = 31743 values.
    // Zero and infinity are left out because they have no digits to generate.
    EXPECT_EQ(c.cases, 0x7C00u - 1);
}

TEST(Flt2decShortest, F16TiesTakeTheUpperCandidate) {
    // 0x2000 is 2^-7 = 0.0078125, half way between 0.007812 and 0.007813,
    // both inside its interval.
    u8 buf[MAX_SIG_DIGITS];
    Decoded d = finite(decoder::decode_f16_bits(0x2000));
    EXPECT_EQ(out(buf, grisu::format_shortest(d, BytesMut(buf, sizeof buf))), (Out{"7813", -2}));
    EXPECT_EQ(out(buf, dragon::format_shortest(d, BytesMut(buf, sizeof buf))), (Out{"7813", -2}));
    // 65504: 655 is the shortest inside (65488, 65520), ends excluded.
    d = finite(decoder::decode_f16_bits(0x7BFF));
    EXPECT_EQ(out(buf, grisu::format_shortest(d, BytesMut(buf, sizeof buf))), (Out{"655", 5}));
}

namespace {

// Each line gives the bits, the number of digits asked for, the decimal position below which no
// digit may be written, the expected digits and their exponent. Generation stops at whichever of
// the two bounds comes first. Returns the number of cases and adds Grisu's declines to *fallbacks.
usize check_exact(const char* path, int width, usize* fallbacks) {
    return each_case(path, [&](std::istringstream& s) {
        std::string hex, want, kstr;
        usize nd;
        int limit;
        s >> hex >> nd >> limit >> want >> kstr;
        Decoded d = decode_bits(std::stoull(hex, nullptr, 16), width);
        usize maxlen = estimate_max_buf_len(d.exp);
        // The buffer's length is what tells the formatter how many digits to write. It is capped
        // at the bound for this exponent, past which the exact value has no nonzero digits left.
        usize n = nd < maxlen ? nd : maxlen;
        u8 buf[1024];
        i16 lim = static_cast<i16>(limit);
        Digits dr = dragon::format_exact(d, BytesMut(buf, n), lim);
        // Dragon's result is copied here, checked against the file, and then used as the reference
        // for both Grisu calls, which write over the same buffer.
        Out got = out(buf, dr);
        if (want == "-") {
            // Nothing reaches the limit: no digits, and an exponent at or
            // below it.
            EXPECT_EQ(dr.len, 0u) << got;
            EXPECT_LE(dr.exp, limit);
        } else {
            // Beyond the bound of meaningful digits there are only zeros.
            if (want.size() > n) {
                EXPECT_EQ(want.find_first_not_of('0', n), std::string::npos) << "digits beyond the bound";
                want.resize(n);
            }
            EXPECT_EQ(got, (Out{want, std::stoi(kstr)})) << "dragon";
        }
        Option<Digits> g = grisu::format_exact_opt(d, BytesMut(buf, n), lim);
        if (g.is_some()) {
            EXPECT_EQ(out(buf, g.value()), got) << "grisu";
        } else {
            ++*fallbacks;
        }
        // got holds Dragon's exponent even when there are no digits, so in the "-" cases the two
        // strategies must agree on that exponent as well.
        EXPECT_EQ(out(buf, grisu::format_exact(d, BytesMut(buf, n), lim)), got) << "with fallback";
    });
}

}  // namespace

TEST(Flt2decExact, F64AgainstDecimal) {
    usize fallbacks = 0;
    usize n = check_exact(ZEL_EXACT64_CASES, 64, &fallbacks);
    std::printf("f64 exact: Grisu declined %zu of %zu\n", fallbacks, n);
}

TEST(Flt2decExact, F32AgainstDecimal) {
    usize fallbacks = 0;
    usize n = check_exact(ZEL_EXACT32_CASES, 32, &fallbacks);
    std::printf("f32 exact: Grisu declined %zu of %zu\n", fallbacks, n);
}

// printf's %.*e is exact and rounds half to even on the binary value.
TEST(Flt2decExact, F64AgainstPrintf) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        double v = std::bit_cast<double>(rng() & ~(u64{1} << 63));
        if (!std::isfinite(v) || v == 0) continue;
        // 1 to 40 digits. %e prints one digit before the point, hence the precision nd - 1 below.
        int nd = 1 + static_cast<int>(rng() % 40);
        char text[128];
        std::snprintf(text, sizeof text, "%.*e", nd - 1, v);
        std::string want;
        for (const char* p = text; *p != 'e'; ++p)
            if (*p != '.') want += *p;
        // printf writes d.ddd x 10^e while the digits here read as 0.dddd x 10^k, so k = e + 1.
        // For 1.5 and nd = 3 the text is "1.50e+00", giving "150" and k = 1.
        int k = std::atoi(std::strchr(text, 'e') + 1) + 1;
        Decoded d = finite(decoder::decode(v));
        u8 buf[64];
        SCOPED_TRACE(text);
        // INT16_MIN puts the limit far below any digit of a double, so the buffer length alone
        // decides where to stop.
        EXPECT_EQ(out(buf, grisu::format_exact(d, BytesMut(buf, nd), INT16_MIN)), (Out{want, k}));
    }
}

// %.*f: the digits down to a decimal position.
TEST(Flt2decExact, F64LimitAgainstPrintf) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> mag(-12, 20);
    for (int i = 0; i < 20000; ++i) {
        double v = std::pow(10.0, mag(rng)) * std::uniform_real_distribution<double>(1, 10)(rng);
        int p = static_cast<int>(rng() % 25);
        // Each fifth value is moved close to a tie: it is rounded to p % 6 places and half a unit
        // of place p is added. With p = 3 that is three decimals plus 0.0005, where the stored
        // binary value decides the direction.
        if (i % 5 == 0) v = std::round(v * std::pow(10.0, p % 6)) / std::pow(10.0, p % 6) + 0.5 * std::pow(10.0, -p);
        char text[512];
        std::snprintf(text, sizeof text, "%.*f", p, v);
        std::string all;
        int point = -1;
        for (const char* q = text; *q; ++q) {
            if (*q == '.') point = static_cast<int>(all.size());
            else all += *q;
        }
        // With p = 0 printf writes no point, so the whole text is the integer part.
        if (point < 0) point = static_cast<int>(all.size());
        usize lead = all.find_first_not_of('0');
        Decoded d = finite(decoder::decode(v));
        u8 buf[1024];
        usize maxlen = estimate_max_buf_len(d.exp);
        // The limit -p keeps p digits after the point. The buffer is as long as the bound, so the
        // limit is what normally ends the digits.
        Digits r = grisu::format_exact(d, BytesMut(buf, maxlen), static_cast<i16>(-p));
        SCOPED_TRACE(text);
        // printf showed nothing but zeros, so the value rounded away completely. There are no
        // digits to compare, just an exponent at or below the limit.
        if (lead == std::string::npos) {
            EXPECT_LE(r.exp, -p);
            continue;
        }
        std::string want = all.substr(lead);
        // Leading zeros move the exponent down. "0.00781" becomes "000781" with point 1 and lead
        // 3, so k = 1 - 3 = -2, that is 0.781 x 10^-2.
        int k = point - static_cast<int>(lead);
        // printf writes the zeros past the bound of meaningful digits too.
        if (want.size() > maxlen) {
            EXPECT_EQ(want.find_first_not_of('0', maxlen), std::string::npos);
            want.resize(maxlen);
        }
        EXPECT_EQ(out(buf, r), (Out{want, k}));
    }
}

TEST(Flt2decExact, LargeRequestsStopAtTheBound) {
    // 0.1 has 55 significant digits; 1000 fraction digits ask for more than
    // the bound, which is all zeros from there.
    Decoded d = finite(decoder::decode(0.1));
    usize maxlen = estimate_max_buf_len(d.exp);
    // The buffer has a fixed size, and a slice of maxlen bytes must not reach past it; ASSERT
    // stops the test before that could happen.
    ASSERT_LE(maxlen, 1024u);
    u8 buf[1024];
    Digits r = grisu::format_exact(d, BytesMut(buf, maxlen), -1000);
    std::string s(reinterpret_cast<char*>(buf), r.len);
    EXPECT_EQ(r.exp, 0);
    EXPECT_EQ(s.substr(0, 55), "1000000000000000055511151231257827021181583404541015625");
    EXPECT_EQ(s.find_first_not_of('0', 55), std::string::npos);
    // The smallest subnormal: 2^-1074 has 751 significant digits, all inside
    // the bound.
    d = finite(decoder::decode(DBL_TRUE_MIN));
    maxlen = estimate_max_buf_len(d.exp);
    ASSERT_LE(maxlen, 1024u);
    r = grisu::format_exact(d, BytesMut(buf, maxlen), INT16_MIN);
    // The value is about 4.94 x 10^-324, which reads as 0.494 x 10^-323 in this form.
    EXPECT_EQ(r.exp, -323);
    char text[1200];
    // 750 decimals and the digit before the point make 751 digits.
    std::snprintf(text, sizeof text, "%.*e", 750, DBL_TRUE_MIN);
    std::string want;
    for (const char* p = text; *p != 'e'; ++p)
        if (*p != '.') want += *p;
    std::string got(reinterpret_cast<char*>(buf), r.len);
    EXPECT_EQ(got.substr(0, 751), want);
    EXPECT_EQ(got.find_first_not_of('0', 751), std::string::npos);
}

// n is the buffer length and limit the lowest decimal position, so the rows show either one ending
// the digits. For 9.5 with limit 0, the single digit 9 rounds up to "1" and the extra '0' still
// fits above the limit, giving "10" with k = 2. With n = 1 there is no room for it, so the result
// is "1" with the same k.
TEST(Flt2decExact, TiesAndCarries) {
    struct Case {
        double v;
        usize n;
        i16 limit;
        const char* digits;
        int k;
    } cases[] = {
        {0.5, 10, 0, "", 0},       // a tie before any digit rounds down
        {1.5, 10, 0, "2", 1},      // tie to even, up
        {2.5, 10, 0, "2", 1},      // tie to even, down
        {0.125, 10, -2, "12", 0},  // 0.12
        {0.375, 10, -2, "38", 0},  // 0.38
        {9.5, 10, 0, "10", 2},     // carried out: one more digit below the limit
        {9.5, 1, INT16_MIN, "1", 2}, {999.9, 3, INT16_MIN, "100", 4},
        {0.0005, 10, -3, "1", -2},  // the stored value is above the half
        {0.0004, 10, -3, "", -3},
    };
    for (const Case& c : cases) {
        Decoded d = finite(decoder::decode(c.v));
        u8 buf[32];
        Out want{c.digits, c.k};
        SCOPED_TRACE(c.v);
        Digits r = dragon::format_exact(d, BytesMut(buf, c.n), c.limit);
        // For a row without digits, k is not compared exactly; the contract is just an exponent no
        // higher than the limit.
        if (want.digits.empty()) {
            EXPECT_EQ(r.len, 0u);
            EXPECT_LE(r.exp, c.limit);
        } else {
            EXPECT_EQ(out(buf, r), want);
        }
        Digits g = grisu::format_exact(d, BytesMut(buf, c.n), c.limit);
        EXPECT_EQ(g.len, r.len);
        EXPECT_EQ(g.exp, r.exp);
    }
}

TEST(Flt2decPreconditions, AreAssertions) {
    using flt2dec_test::panic_of;
    u8 buf[MAX_SIG_DIGITS];
    Decoded d = finite(decoder::decode(1.0));
    EXPECT_EQ(panic_of([&] { dragon::format_shortest(d, BytesMut(buf, 16)); }),
              "assertion failed: buf.len() >= MAX_SIG_DIGITS");
    EXPECT_EQ(panic_of([&] { grisu::format_shortest_opt(d, BytesMut(buf, 16)); }),
              "assertion failed: buf.len() >= MAX_SIG_DIGITS");
    EXPECT_EQ(panic_of([&] { dragon::format_exact(d, BytesMut(buf, 0), 0); }), "assertion failed: !buf.is_empty()");
    EXPECT_EQ(panic_of([&] { grisu::format_exact_opt(d, BytesMut(buf, 0), 0); }), "assertion failed: !buf.is_empty()");
    // This value breaks two rules, as minus is also larger than mant. The message shows that the
    // check for positive parts comes first.
    Decoded zero{0, 1, 1, 0, true};
    EXPECT_EQ(panic_of([&] { dragon::format_shortest(zero, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant > 0 && d.minus > 0 && d.plus > 0");
    EXPECT_EQ(panic_of([&] { grisu::format_shortest_opt(zero, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant > 0 && d.minus > 0 && d.plus > 0");
    EXPECT_EQ(panic_of([&] { dragon::format_exact(zero, BytesMut(buf, 4), 0); }), "assertion failed: d.mant > 0");
    EXPECT_EQ(panic_of([&] { grisu::format_exact_opt(zero, BytesMut(buf, 4), 0); }), "assertion failed: d.mant > 0");
    // With minus larger than mant, the lower end of the interval would fall below zero.
    Decoded below{1, 2, 1, 0, true};
    EXPECT_EQ(panic_of([&] { dragon::format_shortest(below, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant >= d.minus");
    EXPECT_EQ(panic_of([&] { grisu::format_shortest_opt(below, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant >= d.minus");
    // mant + plus would wrap around in 64 bits. It is over Grisu's 2^61 bound as well, so the
    // expected message also fixes the order of the two checks.
    Decoded overflow{~u64{0}, 1, 1, 0, true};
    EXPECT_EQ(panic_of([&] { dragon::format_shortest(overflow, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant.checked_add(d.plus).is_some()");
    EXPECT_EQ(panic_of([&] { grisu::format_shortest_opt(overflow, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant.checked_add(d.plus).is_some()");
    // 2^61 passes the overflow check but is too wide for Grisu, whose bound is stricter. In
    // shortest mode the bound covers mant + plus, in exact mode mant alone.
    Decoded wide{u64{1} << 61, 1, 1, 0, true};
    EXPECT_EQ(panic_of([&] { grisu::format_shortest_opt(wide, BytesMut(buf, sizeof buf)); }),
              "assertion failed: d.mant + d.plus < (1 << 61)");
    EXPECT_EQ(panic_of([&] { grisu::format_exact_opt(wide, BytesMut(buf, 4), 0); }),
              "assertion failed: d.mant < (1 << 61)");
    bignum::Big64x20 x = bignum::Big64x20::from_u64(1);
    // 511 is the largest exponent accepted; 512 is the first one refused.
    EXPECT_EQ(panic_of([&] { dragon::mul_pow10(x, 512); }), "assertion failed: n < 512");
}
