// Big64x20 against Python's integers, and its capacity limit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panic_of.hpp"
#include "zel/base/num/imp/bignum.hpp"
#include "zel/base/num/imp/flt2dec/strategy/dragon.hpp"

using zel::u64;
using zel::usize;
using zel::num::imp::bignum::Big64x20;

namespace {

// A hex number as a big integer: from its least significant 64-bit digits.
std::vector<u64> hex_digits(const std::string& hex) {
    std::vector<u64> out;
    // Chunks are cut from the right, so just the top one can be shorter than 16: "1" followed by
    // sixteen zeros gives {0, 1}. Dropping the top zero digits afterwards makes equal values give
    // equal vectors; zero stays {0}.
    for (usize end = hex.size(); end > 0;) {
        usize begin = end >= 16 ? end - 16 : 0;
        out.push_back(std::stoull(hex.substr(begin, end - begin), nullptr, 16));
        end = begin;
    }
    while (out.size() > 1 && out.back() == 0) out.pop_back();
    return out;
}

// Starts from the top digit, then shifts by 64 bits and adds the next lower one. This relies on
// mul_pow2 and add, which are under test themselves, so an error in either can surface in the
// cases of other operations. hex must not be empty, because d.back() needs a digit.
Big64x20 big(const std::string& hex) {
    std::vector<u64> d = hex_digits(hex);
    Big64x20 b = Big64x20::from_u64(d.back());
    for (usize i = d.size() - 1; i > 0; --i) {
        b.mul_pow2(64);
        b.add(Big64x20::from_u64(d[i - 1]));
    }
    return b;
}

std::vector<u64> digits_of(const Big64x20& b) {
    // Trimmed by the same rule as hex_digits, so the vectors compare equal however many top zero
    // digits the bignum reports.
    std::vector<u64> d(b.digits().begin(), b.digits().end());
    while (d.size() > 1 && d.back() == 0) d.pop_back();
    return d;
}

}  // namespace

TEST(Big64x20, OperationsAgainstPython) {
    std::ifstream in(ZEL_BIGNUM_CASES);
    ASSERT_TRUE(in) << ZEL_BIGNUM_CASES;
    std::string line;
    usize n = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string op, a, b, r, rem;
        // Fields are read by position. A line without a fifth one leaves rem empty, which matters
        // to div_rem_small alone.
        s >> op >> a >> b >> r >> rem;
        Big64x20 x = big(a);
        SCOPED_TRACE(line);
        if (op == "add") x.add(big(b));
        else if (op == "sub") x.sub(big(b));
        else if (op == "mul_small") x.mul_small(std::stoull(b, nullptr, 16));
        else if (op == "mul_pow2") x.mul_pow2(std::stoull(b, nullptr, 16));
        else if (op == "mul_pow5") x.mul_pow5(std::stoull(b, nullptr, 16));
        else if (op == "mul_digits") x.mul_digits(big(b).digits());
        else if (op == "mul_pow10") zel::num::imp::flt2dec::strategy::dragon::mul_pow10(x, std::stoull(b, nullptr, 16));
        else if (op == "div_rem_small") {
            // The division leaves its quotient in x, which the shared comparison after the chain
            // checks against r; here just the remainder is compared.
            EXPECT_EQ(x.div_rem_small(std::stoull(b, nullptr, 16)), std::stoull(rem, nullptr, 16));
        } else if (op == "cmp") {
            int want = std::stoi(r);
            auto c = x <=> big(b);
            EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, want);
            // Branches that continue count their line themselves, since they skip the shared
            // comparison and its ++n.
            ++n;
            continue;
        } else if (op == "bits") {
            EXPECT_EQ(x.bit_length(), std::stoull(r, nullptr, 16));
            ++n;
            continue;
        } else {
            FAIL() << "unknown operation";
        }
        EXPECT_EQ(digits_of(x), hex_digits(r));
        ++n;
    }
    // Without a minimum, an empty or cut-down case file would pass.
    EXPECT_GT(n, 1000u);
}

TEST(Big64x20, ZeroAndSmall) {
    Big64x20 z = Big64x20::from_u64(0);
    EXPECT_TRUE(z.is_zero());
    EXPECT_EQ(z.bit_length(), 0u);
    z.mul_pow2(700);
    EXPECT_TRUE(z.is_zero());
    Big64x20 one = Big64x20::from_u64(1);
    EXPECT_FALSE(one.is_zero());
    EXPECT_TRUE(z < one);
    one.sub(Big64x20::from_u64(1));
    EXPECT_TRUE(one.is_zero());
    // The two zeros have different histories, a 700-bit shift and a subtraction, so equality has
    // to rest on the value.
    EXPECT_EQ(one, z);
}

TEST(Big64x20, TwentyFirstDigitIsABoundsPanic) {
    using flt2dec_test::panic_of;
    const char* bounds = "index out of bounds: the len is 20 but the index is 20";
    // 2^1279 fits, 2^1280 needs a 21st digit.
    Big64x20 x = Big64x20::from_u64(1);
    x.mul_pow2(1279);
    EXPECT_EQ(x.bit_length(), 1280u);
    Big64x20 y;
    // Each operation works on a fresh copy, so a panic part-way cannot disturb x for the next
    // check.
    EXPECT_EQ(panic_of([&] { (y = x).mul_pow2(1); }), bounds);
    EXPECT_EQ(panic_of([&] { (y = x).mul_pow2(64); }), "index out of bounds: the len is 20 but the index is 20");
    EXPECT_EQ(panic_of([&] { (y = x).mul_small(2); }), bounds);
    EXPECT_EQ(panic_of([&] { (y = x).add(x); }), bounds);
    EXPECT_EQ(panic_of([&] { (y = x).mul_digits(Big64x20::from_u64(3).digits()); }), bounds);
    EXPECT_EQ(panic_of([&] { (y = x).mul_pow5(1); }), bounds);
    EXPECT_EQ(panic_of([&] { (y = Big64x20::from_u64(1)).sub(x); }), "assertion failed: noborrow");
    EXPECT_EQ(panic_of([&] { (y = Big64x20::from_u64(1)).sub(Big64x20::from_u64(2)); }), "assertion failed: noborrow");
    EXPECT_EQ(panic_of([&] { (y = x).div_rem_small(0); }), "attempt to divide by zero");
    // Right at the limit still works.
    EXPECT_EQ(panic_of([&] { (y = x).sub(Big64x20::from_u64(1)).add_small(1); }), "<no panic>");
    EXPECT_EQ(y, x);
}
