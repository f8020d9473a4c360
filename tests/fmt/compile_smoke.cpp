/*
 * Formats one string from plain, right-aligned and star-centred arguments and checks it.
 */
#include "zel/alloc_layer/fmt/format.hpp"
#include <gtest/gtest.h>
#include <string>

TEST(Smoke, Basic) {
    auto s = zel::format<"a{}b{:>6}|{:*^9}|">(zel::Str("x"), "yy", true);
    EXPECT_EQ(std::string(s.as_str().chars, s.len()), "axb    yy|**true***|");
}
