// Every integer type against Python's text, through the compile-time front
// end and through direct calls, from the table gen_int_cases.py writes at
// build time.
#include <gtest/gtest.h>

#include <cstdio>

#include "int_cases.hpp"

namespace {

using int_table::GroupSet;

std::string pattern(const int_table::Case& c) {
    char b[48];
    // The high half is unpadded and the low half fills 16 digits, so hi 1 and lo 0xff print as
    // 0x1_00000000000000ff. The longest text is 35 characters, which fits the buffer.
    std::snprintf(b, sizeof b, "0x%llx_%016llx", c.hi, c.lo);
    return b;
}

class IntTable : public testing::TestWithParam<const GroupSet*> {};

TEST_P(IntTable, MatchesPython) {
    const GroupSet& set = *GetParam();
    std::size_t cases = 0, failures = 0;
    for (std::size_t gi = 0; gi < set.count; ++gi) {
        const int_table::Group& g = set.groups[gi];
        for (std::size_t i = 0; i < g.count; ++i) {
            const int_table::Case& c = g.cases[i];
            int_table::Outcome o = g.run(c, g);
            ++cases;
            if (o.front_end == c.expected && o.direct == c.expected) continue;
            // Mismatches after the 25th are counted but not printed, which keeps the log short
            // while the total below stays exact.
            if (++failures <= 25)
                ADD_FAILURE() << set.type << " " << g.request << " of bits " << pattern(c) << ": expected \"" << c.expected
                              << "\", front end \"" << o.front_end << "\", direct \"" << o.direct << "\"";
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases;
    // A table that came out empty or badly cut short would otherwise pass with zero failures.
    EXPECT_GT(cases, 1000u);
}

// The type string becomes part of the test's name, so it must be unique and a valid identifier
// part.
INSTANTIATE_TEST_SUITE_P(AllTypes, IntTable, testing::ValuesIn(int_table::ALL_SETS),
                         [](const testing::TestParamInfo<const GroupSet*>& p) { return std::string(p.param->type); });

}  // namespace
