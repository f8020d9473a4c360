// C++ programs that load libzel.so keep the C++ runtime's operator new and
// delete, or their own replacements: the library's private definitions must
// not take their place, even when the program links the library first.
#include <gtest/gtest.h>

#include "support/outcome.hpp"

using zel_test::helper_path;
using zel_test::Outcome;
using zel_test::run_reporting;

namespace {

struct Case {
    const char* form;
    const char* outcome;
};

TEST(CxxRuntime, ImpossibleNewFailsAsCxxSays) {
    Outcome r = run_reporting({helper_path("cxx_new_probe")});
    ASSERT_TRUE(r.r.exited()) << r;
    ASSERT_EQ(r.r.exit_code(), 0) << r;
    // Linked first: the library comes ahead of the C++ runtime in the
    // lookup order, so an exported operator new would win.
    EXPECT_EQ(r.get("order"), "zel,stdc++") << r;
    EXPECT_EQ(r.get("zel"), "20+22") << r;
    const Case cases[] = {
        {"new", "bad_alloc"},
        {"new[]", "bad_alloc"},
        {"new aligned", "bad_alloc"},
        {"new[] aligned", "bad_alloc"},
        {"new expression", "bad_alloc"},
        {"new nothrow", "null"},
        {"new[] nothrow", "null"},
        {"new aligned nothrow", "null"},
        {"new[] aligned nothrow", "null"},
        {"new expression nothrow", "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(r.get(c.form), c.outcome) << c.form << "\n" << r;
    EXPECT_EQ(r.get("small"), "5") << r;
    // Nothing went through the library's allocation-failure report.
    EXPECT_EQ(r.r.err_clean(), "") << r;
}

TEST(CxxRuntime, ReplacedNewIsTheProgramsOwn) {
    Outcome r = run_reporting({helper_path("cxx_replaced_new_probe")});
    ASSERT_TRUE(r.r.exited()) << r;
    ASSERT_EQ(r.r.exit_code(), 0) << r;
    EXPECT_EQ(r.get("order"), "zel,stdc++") << r;
    EXPECT_EQ(r.get("zel"), "20+22") << r;
    // "plain news,aligned news,deletes" seen by the program's replacements.
    const Case cases[] = {
        {"new int", "1,0,1"},    {"new int[]", "1,0,1"},   {"new Wide", "0,1,1"},
        {"new Wide[]", "0,1,1"}, {"std::string", "1,0,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(r.get(c.form), c.outcome) << c.form << "\n" << r;
}

}  // namespace
