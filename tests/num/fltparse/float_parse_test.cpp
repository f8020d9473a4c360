// Floats from text: the syntax, the special values, the error values and
// their texts, and the values, against glibc's strtod/strtof (correctly
// rounded) for hard and random inputs and against exact rational
// arithmetic (the generated cases) for every 16-bit float.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/num/imp/dec2flt/dec2flt.hpp"

namespace {

using namespace zel;
using num::FloatErrorKind;
namespace d2f = num::imp::dec2flt;

Str str_of(const std::string& s) { return Str(s.data(), s.size()); }
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text_of(const string::String& s) { return std::string(s.as_str().chars, s.len()); }

u64 bits64(double v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    return b;
}
u32 bits32(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

Result<double, num::ParseFloatError> p64(const std::string& s) { return d2f::from_str_f64_from_str(str_of(s)); }
Result<float, num::ParseFloatError> p32(const std::string& s) { return d2f::from_str_f32_from_str(str_of(s)); }
Result<f16, num::ParseFloatError> p16(const std::string& s) { return d2f::from_str_f16_from_str(str_of(s)); }

// The exported instance and the inline template agree with the C library
// on a text the parser accepts.
void expect_like_strtod(const std::string& s) {
    auto r = p64(s);
    ASSERT_TRUE(r.is_ok()) << s;
    ASSERT_EQ(bits64(r.value()), bits64(strtod(s.c_str(), nullptr))) << s;
    auto inl = d2f::dec2flt<double>(bytes_of(s));
    ASSERT_EQ(bits64(inl.value()), bits64(r.value())) << s;
    auto r32 = p32(s);
    ASSERT_TRUE(r32.is_ok()) << s;
    ASSERT_EQ(bits32(r32.value()), bits32(strtof(s.c_str(), nullptr))) << s;
}

TEST(FloatParse, Syntax) {
    const char* accepted[] = {"1", "1.", ".5", "1e5", "1E+05", "1e-5", "+1.5", "-0.25", "0", "-0", "00000.0000",
                              "007", "1.e3", ".0e0", "123.456e-7", "9e0000000000000000000001", "1.5E-0"};
    for (const char* s : accepted) expect_like_strtod(s);
    struct Bad {
        const char* text;
        FloatErrorKind kind;
    } rejected[] = {
        {"", FloatErrorKind::Empty},       {"+", FloatErrorKind::Invalid},    {"-", FloatErrorKind::Invalid},
        {".", FloatErrorKind::Invalid},    {"e5", FloatErrorKind::Invalid},   {"1e", FloatErrorKind::Invalid},
        {"1e+", FloatErrorKind::Invalid},  {"1x", FloatErrorKind::Invalid},   {" 1", FloatErrorKind::Invalid},
        {"1 ", FloatErrorKind::Invalid},   {"+-1", FloatErrorKind::Invalid},  {"--1", FloatErrorKind::Invalid},
        {"0x10", FloatErrorKind::Invalid}, {"1_0", FloatErrorKind::Invalid},  {"1..2", FloatErrorKind::Invalid},
        {"1e5.", FloatErrorKind::Invalid}, {"1e-+5", FloatErrorKind::Invalid}, {"infinit", FloatErrorKind::Invalid},
        {"nanx", FloatErrorKind::Invalid}, {"in", FloatErrorKind::Invalid},   {"-infinityy", FloatErrorKind::Invalid},
        {".e1", FloatErrorKind::Invalid},  {"12345678a", FloatErrorKind::Invalid}, {"1234567.a", FloatErrorKind::Invalid},
    };
    for (auto b : rejected) {
        auto r64 = p64(b.text);
        auto r32 = p32(b.text);
        auto r16 = p16(b.text);
        ASSERT_FALSE(r64.is_ok()) << b.text;
        ASSERT_FALSE(r32.is_ok()) << b.text;
        ASSERT_FALSE(r16.is_ok()) << b.text;
        EXPECT_EQ(r64.error().kind, b.kind) << b.text;
        EXPECT_EQ(r32.error().kind, b.kind) << b.text;
        EXPECT_EQ(r16.error().kind, b.kind) << b.text;
    }
}

TEST(FloatParse, SpecialValues) {
    struct Case {
        const char* text;
        u64 b64;
        u32 b32;
        u16 b16;
    } cases[] = {
        {"inf", 0x7ff0000000000000, 0x7f800000, 0x7c00},        {"INF", 0x7ff0000000000000, 0x7f800000, 0x7c00},
        {"Infinity", 0x7ff0000000000000, 0x7f800000, 0x7c00},   {"+infinity", 0x7ff0000000000000, 0x7f800000, 0x7c00},
        {"-iNf", 0xfff0000000000000, 0xff800000, 0xfc00},       {"nan", 0x7ff8000000000000, 0x7fc00000, 0x7e00},
        {"NaN", 0x7ff8000000000000, 0x7fc00000, 0x7e00},        {"-nan", 0xfff8000000000000, 0xffc00000, 0xfe00},
        {"+NAN", 0x7ff8000000000000, 0x7fc00000, 0x7e00},       {"1e400", 0x7ff0000000000000, 0x7f800000, 0x7c00},
        {"-1e400", 0xfff0000000000000, 0xff800000, 0xfc00},     {"1e-400", 0, 0, 0},
        {"-1e-400", 0x8000000000000000, 0x80000000, 0x8000},    {"-0", 0x8000000000000000, 0x80000000, 0x8000},
        {"-0.0e-99999", 0x8000000000000000, 0x80000000, 0x8000}, {"1e99999999999", 0x7ff0000000000000, 0x7f800000, 0x7c00},
        {"0e99999999999", 0, 0, 0},                             {"1e-99999999999", 0, 0, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(bits64(p64(c.text).value()), c.b64) << c.text;
        EXPECT_EQ(bits32(p32(c.text).value()), c.b32) << c.text;
        EXPECT_EQ(num::f16_to_bits(p16(c.text).value()), c.b16) << c.text;
    }
}

TEST(FloatParse, FrontEnd) {
    EXPECT_EQ(zel::parse<double>("2.5e-3").value(), 2.5e-3);
    EXPECT_EQ(zel::parse<float>("-1e38").value(), -1e38f);
    EXPECT_EQ(num::f16_to_bits(zel::parse<f16>("65504").value()), 0x7bff);
    EXPECT_EQ(zel::parse<double>("").error().kind, FloatErrorKind::Empty);
    EXPECT_EQ(zel::parse<f16>("1e").error().kind, FloatErrorKind::Invalid);
    static_assert(std::is_same_v<num::FromStr<float>::Err, num::ParseFloatError>);
}

TEST(FloatParse, ErrorTexts) {
    auto empty = p64("").error();
    auto invalid = p64("x").error();
    EXPECT_EQ(text_of(zel::format<"{}">(empty)), "cannot parse float from empty string");
    EXPECT_EQ(text_of(zel::format<"{}">(invalid)), "invalid float literal");
    EXPECT_EQ(text_of(zel::format<"[{:>24}]">(invalid)), "[   invalid float literal]");
    EXPECT_EQ(text_of(zel::format<"{:?}">(empty)), "ParseFloatError { kind: Empty }");
    EXPECT_EQ(text_of(zel::format<"{:?}">(invalid)), "ParseFloatError { kind: Invalid }");
    EXPECT_EQ(text_of(zel::format<"{:#?}">(invalid)), "ParseFloatError {\n    kind: Invalid,\n}");
}

std::string repeat(char c, usize n) { return std::string(n, c); }

// Inputs where the fast tiers cannot decide, or that sit on the types' edges.
std::vector<std::string> hard_cases() {
    std::vector<std::string> v = {
        "9007199254740993",                 // 2^53 + 1, a tie: to even
        "9007199254740995",                 // a tie: up to even
        "9007199254740993.0000000000000000001",
        "2.2250738585072011e-308",          // below the smallest normal
        "2.2250738585072014e-308",          // the smallest normal
        "2.225073858507201136057409796709131975934819546351645648e-308",
        "4.9406564584124654e-324",          // the smallest subnormal
        "2.4703282292062327e-324",          // half of it: to zero
        "2.4703282292062328e-324",          // just above half: up
        "1.7976931348623157e308",           // the largest finite
        "1.7976931348623158e308",           // rounds down to it
        "1.7976931348623159e308",           // rounds to infinity
        "179769313486231580793728971405301e276",
        "1.4e-45", "1.401298464324817e-45", "7.006492321624085e-46", "7.006492321624086e-46",
        "3.4028234663852886e38", "3.4028235677973366e38", "3.4028235677973367e38", "1.1754943508222875e-38",
        "1.00000005960464477539062499", "1.000000059604644775390625", "1.00000005960464477539062501",
        "123456789012345678901234567890", "12345678901234567890", "98765432109876543210e-20",
        "0.000000000000000000000000000000000000000000001", "00000000000000000000000000001.5",
        "0.1", "0.2", "0.3", "1e23", "8.589973e9", "7.038531e-26", "4.35e-1", "1e22", "1e-22", "5e-324",
        "123e25", "123e35", "9007199254740992e15", "2e15", "1e308", "1e-308", "1e-320", "1e-325",
        "18446744073709551615", "18446744073709551616", "1844674407370955161600000",
        "1.0000000000000002220446049250313080847263336181640625",  // a tie between 1 and the next
        "1.00000000000000011102230246251565404236316680908203125",  // the same tie halfway: to even
        "1.00000000000000011102230246251565404236316680908203126",
        "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
    };
    // Halfway between two floats in 800 digits: ties to even, and any
    // non-zero digit beyond the 768th breaks the tie upwards.
    std::string half = "1.00000000000000011102230246251565404236316680908203125";
    v.push_back(half + repeat('0', 800 - half.size()));
    v.push_back(half + repeat('0', 800 - half.size()) + "1");
    v.push_back(half + repeat('0', 760) + "1" + repeat('0', 30));
    std::string sub_half = "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324";
    v.push_back(sub_half);
    v.push_back(sub_half.substr(0, sub_half.size() - 5) + "1e-324");  // just below: zero
    v.push_back("0." + repeat('0', 330) + "1");
    v.push_back(repeat('9', 800));
    v.push_back("0." + repeat('9', 800));
    v.push_back(repeat('1', 400) + "e-400");
    v.push_back("1" + repeat('0', 308));
    v.push_back("1" + repeat('0', 309));
    v.push_back("0." + repeat('0', 322) + "247032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180817996189898282347722858865463328355177969898199387398005390939063150356595155702263922908583924491051844359318028499365361525003193704576782492193656236698636584807570015857692699037063119282795585513329278343384093519780155312465972635795746227664652728272200563740064854999770965994704540208281662262378573934507363390079677619305775067401763246736009689513405355374585166611342237666786041621596804619144672918403005300575308490487653917113865916462395249126236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551893136908362547791869486679949683240497058210285131854513962138377228261454376934125320985913276672363281255");
    return v;
}

TEST(FloatParse, HardCasesLikeTheCLibrary) {
    for (const std::string& s : hard_cases()) {
        expect_like_strtod(s);
        expect_like_strtod("-" + s);
    }
}

// The slow path on its own decides every input the same way (it is the
// one tier that never refuses).
TEST(FloatParse, SlowPathAloneLikeTheCLibrary) {
    std::vector<std::string> inputs = hard_cases();
    for (const char* s : {"1", "0.5", "3.14159", "1e-5", "123456.789e3", "65504", "65520", "6.103515625e-5"})
        inputs.push_back(s);
    for (const std::string& s : inputs) {
        auto f64 = d2f::biased_to_float<double>(d2f::slow::parse_long_mantissa<double>(bytes_of(s)));
        ASSERT_EQ(bits64(f64), bits64(strtod(s.c_str(), nullptr))) << s;
        auto f32 = d2f::biased_to_float<float>(d2f::slow::parse_long_mantissa<float>(bytes_of(s)));
        ASSERT_EQ(bits32(f32), bits32(strtof(s.c_str(), nullptr))) << s;
    }
}

// Random texts of every shape: short and long mantissas, points anywhere,
// exponents across both types' ranges, printed doubles of random bits.
TEST(FloatParse, RandomLikeTheCLibrary) {
    std::mt19937_64 rng(20261222);
    auto pick = [&](u64 n) { return static_cast<usize>(rng() % n); };
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        switch (i % 4) {
        case 0: {  // random bits, shortest-ish and longer forms
            u64 b = rng() & 0x7fffffffffffffff;
            double v;
            std::memcpy(&v, &b, 8);
            if (!std::isfinite(v)) continue;
            snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(pick(18)), v);
            s = buf;
            break;
        }
        case 1: {  // f32 random bits
            u32 b = static_cast<u32>(rng()) & 0x7fffffff;
            float v;
            std::memcpy(&v, &b, 4);
            if (!std::isfinite(v)) continue;
            snprintf(buf, sizeof buf, "%.*e", static_cast<int>(pick(10)), static_cast<double>(v));
            s = buf;
            break;
        }
        default: {  // digit strings with a point and an exponent
            usize n = 1 + (pick(8) == 0 ? pick(120) : pick(25));
            for (usize k = 0; k < n; ++k) s += static_cast<char>('0' + pick(10));
            if (pick(2)) s.insert(pick(n + 1), ".");
            if (pick(3)) s += "e" + std::to_string(static_cast<int>(pick(700)) - 350);
            break;
        }
        }
        expect_like_strtod(s);
        if (HasFatalFailure()) return;
    }
}

// The fast tiers carry the common case: for shortest texts of random
// doubles Eisel-Lemire decides nearly always, and what it decides is right.
TEST(FloatParse, LemireDecidesTheCommonCase) {
    std::mt19937_64 rng(5);
    int decided = 0, total = 0;
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        u64 b = rng() & 0x7fffffffffffffff;
        double v;
        std::memcpy(&v, &b, 8);
        if (!std::isfinite(v)) continue;
        snprintf(buf, sizeof buf, "%.17g", v);
        auto num = d2f::parse_number(bytes_of(buf + std::string()));
        ASSERT_TRUE(num.is_some()) << buf;
        ++total;
        auto fp = d2f::lemire::compute_float<double>(num.value().exponent, num.value().mantissa);
        if (fp.e < 0) continue;
        ++decided;
        ASSERT_EQ(bits64(d2f::biased_to_float<double>(fp)), bits64(strtod(buf, nullptr))) << buf;
    }
    EXPECT_GT(decided, total * 99 / 100);
}

// Exact rational arithmetic's answers for every positive finite 16-bit
// float: its exact decimal, its shortest decimal, the midpoints to the
// next value and texts just around them; the same negated.
struct Cases {
    std::vector<std::pair<std::string, u16>> f16;
    std::vector<std::pair<i32, std::pair<u64, u64>>> powers;
};

const Cases& cases() {
    static Cases c = [] {
        Cases c;
        std::ifstream in(ZEL_FLOAT_CASES);
        EXPECT_TRUE(in.good()) << ZEL_FLOAT_CASES;
        std::string kind, a, b, d;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            ls >> kind;
            if (kind == "h") {
                ls >> a >> b;
                c.f16.push_back({a, static_cast<u16>(std::stoul(b, nullptr, 16))});
            } else if (kind == "p") {
                ls >> a >> b >> d;
                c.powers.push_back({std::stoi(a), {std::stoull(b, nullptr, 16), std::stoull(d, nullptr, 16)}});
            }
        }
        return c;
    }();
    return c;
}

TEST(FloatParse, EveryF16AgainstExactArithmetic) {
    const auto& all = cases().f16;
    ASSERT_GT(all.size(), 5u * 0x7000);
    for (const auto& [text, bits] : all) {
        ASSERT_EQ(num::f16_to_bits(p16(text).value()), bits) << text;
        ASSERT_EQ(num::f16_to_bits(p16("-" + text).value()), bits | 0x8000) << text;
    }
}

TEST(FloatParse, PowerOfFiveTableFollowsItsRule) {
    const auto& powers = cases().powers;
    ASSERT_EQ(powers.size(), d2f::table::N_POWERS_OF_FIVE);
    for (usize i = 0; i < powers.size(); ++i) {
        ASSERT_EQ(powers[i].first, d2f::table::SMALLEST_POWER_OF_FIVE + static_cast<i32>(i));
        EXPECT_EQ(d2f::table::POWER_OF_FIVE_128[i][0], powers[i].second.first) << powers[i].first;
        EXPECT_EQ(d2f::table::POWER_OF_FIVE_128[i][1], powers[i].second.second) << powers[i].first;
    }
}

TEST(DecimalSeq, Round) {
    struct Case {
        const char* text;
        u64 rounded;
    } cases[] = {
        {"0.4", 0}, {"0.5", 0}, {"0.51", 1}, {"1.5", 2}, {"2.5", 2}, {"3.5", 4}, {"2.50000001", 3},
        {"2.49999999999", 2}, {"123", 123}, {"123456789012345678", 123456789012345678u},
        {"1234567890123456789", ~u64{0}},  // a decimal point past 18 {"0.001", 0}, {"7", 7}, {"9.5", 10},
    };
    for (auto c : cases) EXPECT_EQ(d2f::decimal_seq::parse_decimal_seq(bytes_of(c.text)).round(), c.rounded) << c.text;
    // A final stored 5 with non-zero digits dropped after it is above the
    // half: the truncated flag rounds up; without it, to even.
    auto d = d2f::decimal_seq::parse_decimal_seq(bytes_of("2." + repeat('0', 766) + "5" + "1"));
    EXPECT_TRUE(d.truncated);
    EXPECT_EQ(d.num_digits, d2f::decimal_seq::DecimalSeq::MAX_DIGITS);
    d.decimal_point = 767;  // the 5 is the first fraction digit now
    d.digits[767] = 5;
    EXPECT_EQ(d.round(), ~u64{0});  // far past 18 digits
    d = d2f::decimal_seq::parse_decimal_seq(bytes_of("2.5" + repeat('0', 900) + "1"));
    EXPECT_TRUE(d.truncated);
    EXPECT_EQ(d.round(), 3u);  // stored zeros follow the 5: above the half
    d = d2f::decimal_seq::parse_decimal_seq(bytes_of("2.5" + repeat('0', 900)));
    EXPECT_FALSE(d.truncated);
    EXPECT_EQ(d.round(), 2u);
}

TEST(DecimalSeq, ShiftsAgainstExactArithmetic) {
    // n * 2^s against 128-bit integer arithmetic, and back down by 2^s.
    for (u64 n : {1ull, 3ull, 7ull, 123456789ull, 999999999999ull}) {
        for (usize s = 1; s <= 60; ++s) {
            auto d = d2f::decimal_seq::parse_decimal_seq(bytes_of(std::to_string(n)));
            d.left_shift(s);
            std::string digits(d.digits, d.digits + d.num_digits);
            for (char& c : digits) c = static_cast<char>(c + '0');
            u128 want = static_cast<u128>(n) << s;
            std::string w;
            for (u128 x = want; x; x /= 10) w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
            ASSERT_EQ(static_cast<usize>(d.decimal_point), w.size()) << n << " << " << s;
            while (!w.empty() && w.back() == '0') w.pop_back();
            ASSERT_EQ(digits, w) << n << " << " << s;
            d.right_shift(s);
            ASSERT_EQ(d.round(), n) << n << " >> " << s;
            ASSERT_EQ(static_cast<usize>(d.decimal_point), std::to_string(n).size());
        }
    }
    // n / 2^s is exact with s fraction digits: long double printing holds it.
    for (usize s = 1; s <= 60; ++s) {
        auto d = d2f::decimal_seq::parse_decimal_seq(bytes_of("1"));
        d.right_shift(s);
        char buf[128];
        snprintf(buf, sizeof buf, "%.70Lf", std::ldexp(1.0L, -static_cast<int>(s)));
        std::string want(buf);
        want = want.substr(2);  // "0."
        int lead = 0;
        while (want[lead] == '0') ++lead;
        want = want.substr(lead);
        while (!want.empty() && want.back() == '0') want.pop_back();
        std::string digits(d.digits, d.digits + d.num_digits);
        for (char& c : digits) c = static_cast<char>(c + '0');
        ASSERT_EQ(digits, want) << s;
        ASSERT_EQ(d.decimal_point, -lead) << s;
    }
}

// A full digit array has nothing after it to zero: parsing 768 or more
// digits writes nothing past the record (the result is built in place, so
// the bytes after it would show a stray write).
TEST(DecimalSeq, ParsingAFullArrayStaysInsideIt) {
    struct Guarded {
        alignas(8) unsigned char storage[sizeof(d2f::decimal_seq::DecimalSeq)];
        unsigned char guard[64];
    };
    for (usize n : {749u, 750u, 760u, 767u, 768u, 769u, 800u, 1000u}) {
        Guarded g;
        std::memset(&g, 0xaa, sizeof g);
        std::string s = repeat('7', n) + "e-500";
        auto* d = new (g.storage) d2f::decimal_seq::DecimalSeq(d2f::decimal_seq::parse_decimal_seq(bytes_of(s)));
        for (unsigned char c : g.guard) ASSERT_EQ(c, 0xaa) << n;
        usize tail = sizeof(d2f::decimal_seq::DecimalSeq) - offsetof(d2f::decimal_seq::DecimalSeq, digits) -
                     d2f::decimal_seq::DecimalSeq::MAX_DIGITS;
        for (usize i = 0; i < tail; ++i)
            ASSERT_EQ(g.storage[sizeof g.storage - tail + i], 0xaa) << n;
        EXPECT_EQ(d->num_digits, n < 768 ? n : 768);
        EXPECT_EQ(d->truncated, n > 768);
        for (usize i = d->num_digits; i < std::min<usize>(d->num_digits + 19, 768); ++i) ASSERT_EQ(d->digits[i], 0);
    }
}

}  // namespace

namespace {

// Every 16-bit float through the library's own formatter and back through
// its parser: the shortest forms of all three traits give the same bits,
// and the fixed precisions read back to the nearest value.
TEST(FloatRoundTrip, EveryF16ThroughTheLibrarysOwnFormsAndParser) {
    int failures = 0;
    for (u32 b = 0; b < 0x10000 && failures < 10; ++b) {
        if ((b & 0x7c00) == 0x7c00 && (b & 0x3ff) != 0) continue;  // NaNs: no bits to keep
        f16 v = num::f16_from_bits(static_cast<u16>(b));
        std::string forms[] = {text_of(zel::format<"{}">(v)), text_of(zel::format<"{:?}">(v)),
                               text_of(zel::format<"{:e}">(v)), text_of(zel::format<"{:E}">(v))};
        for (const std::string& s : forms) {
            Result<f16, num::float_parse::ParseFloatError> back = zel::parse<f16>(str_of(s));
            if (!back.is_ok() || num::f16_to_bits(back.value()) != b) {
                ADD_FAILURE() << std::hex << "0x" << b << " printed as \"" << s << "\"";
                ++failures;
            }
        }
    }
}

}  // namespace
