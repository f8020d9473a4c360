// Shortest and padded float formatting against the case file that
// gen_float_cases.py writes with exact arithmetic: every 16-bit value, random
// 32- and 64-bit bit patterns and short decimals, in Display, Debug,
// LowerExp and UpperExp, and fixed precision under width, fill, alignment,
// sign and zero padding against Python's format().
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/num/f16.hpp"

namespace {

std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// The specs the generator writes, each a request compiled here.
template <typename T> bool render(const std::string& spec, T v, std::string* out) {
#define ZEL_SPEC(lit)                     \
    if (spec == lit) {                    \
        *out = text(zel::format<lit>(v)); \
        return true;                      \
    }
    ZEL_SPEC("{}")
    ZEL_SPEC("{:?}")
    ZEL_SPEC("{:e}")
    ZEL_SPEC("{:E}")
    ZEL_SPEC("{:>12.3}")
    ZEL_SPEC("{:<12.1}")
    ZEL_SPEC("{:^13.2}")
    ZEL_SPEC("{:*^13.2}")
    ZEL_SPEC("{:+.4}")
    ZEL_SPEC("{:010.2}")
    ZEL_SPEC("{:+012.3}")
    ZEL_SPEC("{:08.0}")
    ZEL_SPEC("{:-^15.4}")
    ZEL_SPEC("{:+.0}")
    ZEL_SPEC("{:20.10}")
    ZEL_SPEC("{:<+9.1}")
#undef ZEL_SPEC
    return false;
}

TEST(FloatCases, AgreeWithExactArithmetic) {
    std::ifstream in(ZEL_FLOAT_CASES);
    ASSERT_TRUE(in) << ZEL_FLOAT_CASES;
    size_t seen[3] = {}, failed = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string ty, bits_hex, spec, want;
        ASSERT_TRUE(std::getline(s, ty, '\t') && std::getline(s, bits_hex, '\t') && std::getline(s, spec, '\t') &&
                    std::getline(s, want))
            << line;
        zel::u64 bits = std::stoull(bits_hex, nullptr, 16);
        std::string got;
        bool known;
        if (ty == "f16") {
            known = render(spec, zel::num::f16_from_bits(static_cast<zel::u16>(bits)), &got);
            ++seen[0];
        } else if (ty == "f32") {
            float v;
            zel::u32 b = static_cast<zel::u32>(bits);
            std::memcpy(&v, &b, 4);
            known = render(spec, v, &got);
            ++seen[1];
        } else {
            ASSERT_EQ(ty, "f64");
            double v;
            std::memcpy(&v, &bits, 8);
            known = render(spec, v, &got);
            ++seen[2];
        }
        ASSERT_TRUE(known) << "no request for " << spec;
        if (got != want && ++failed <= 20) {
            ADD_FAILURE() << ty << " 0x" << bits_hex << " " << spec << ": got \"" << got << "\", want \"" << want
                          << "\"";
        }
    }
    EXPECT_EQ(failed, 0u);
    // The file is whole: all 16-bit values in four forms, and the others.
    EXPECT_EQ(seen[0], 4u * 65536);
    EXPECT_GT(seen[1], 0u);
    EXPECT_GT(seen[2], 0u);
}

}  // namespace
