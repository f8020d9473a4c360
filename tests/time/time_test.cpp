// Durations, clocks and their renderings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/time.hpp"

using zel::time::Duration;
using zel::time::Instant;
using zel::time::SystemTime;

namespace {

std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// The case file (gen_duration_cases.py, Python's decimal module as the
// oracle) names each case's format string; each string the file uses is
// one compiled request here, and a precision is also given through ".*".
using DurationFormat = std::string (*)(Duration);
// The request is a template argument, so each instantiation is an ordinary function that a
// DurationFormat can point to; this lets a run-time table choose among compile-time formats.
template <zel::fmt::compile::FixedString Request> std::string format_duration(Duration d) {
    return str(zel::format<Request>(d));
}
struct NamedFormat {
    const char* request;
    DurationFormat format;
    // Digits after the point, which also gate the second check through the .* request; {:?} has
    // none and skips it.
    int precision;  // -1: none
};
constexpr NamedFormat DURATION_FORMATS[] = {
    {"{:?}", format_duration<"{:?}">, -1},    {"{:.0?}", format_duration<"{:.0?}">, 0},
    {"{:.1?}", format_duration<"{:.1?}">, 1}, {"{:.2?}", format_duration<"{:.2?}">, 2},
    {"{:.3?}", format_duration<"{:.3?}">, 3}, {"{:.5?}", format_duration<"{:.5?}">, 5},
    {"{:.9?}", format_duration<"{:.9?}">, 9}, {"{:.12?}", format_duration<"{:.12?}">, 12},
};

// A line holds request, seconds, nanoseconds and expected text, separated by tabs; it runs once
// through the table and, when the request has a precision, once more with that precision passed as
// an argument.
TEST(DurationDebug, MatchesDecimalRoundHalfEven) {
    std::ifstream in(ZEL_DURATION_CASES);
    ASSERT_TRUE(in) << ZEL_DURATION_CASES;
    int n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        std::istringstream fields(line);
        std::string request, secs, nanos, expected;
        std::getline(fields, request, '\t');
        std::getline(fields, secs, '\t');
        std::getline(fields, nanos, '\t');
        std::getline(fields, expected);
        const NamedFormat* f = nullptr;
        for (const NamedFormat& c : DURATION_FORMATS)
            if (request == c.request) f = &c;
        // The assertion leaves the test here, before f is dereferenced; a request new to the case
        // file needs a row in DURATION_FORMATS.
        ASSERT_NE(f, nullptr) << "no request compiled for " << request;
        Duration d{std::stoull(secs), static_cast<zel::u32>(std::stoul(nanos))};
        EXPECT_EQ(f->format(d), expected) << request << " of " << secs << " s " << nanos << " ns";
        if (f->precision >= 0) {
            EXPECT_EQ(str(zel::format<"{:.*?}">(static_cast<zel::usize>(f->precision), d)), expected)
                << "precision " << f->precision << " by argument, " << secs << " s " << nanos << " ns";
        }
    }
    // Without this, a file with no lines would pass without a comparison.
    EXPECT_GT(n, 0) << "empty case file";
}

TEST(DurationDebug, SignAndWidth) {
    Duration d{1, 500000000};
    EXPECT_EQ(str(zel::format<"{:+?}">(d)), "+1.5s");
    // 1.5s is four characters, so width 7 adds three spaces, on the right when no alignment is
    // given.
    EXPECT_EQ(str(zel::format<"[{:7?}]">(d)), "[1.5s   ]");
    EXPECT_EQ(str(zel::format<"[{:>7?}]">(d)), "[   1.5s]");
    EXPECT_EQ(str(zel::format<"[{:*^8?}]">(d)), "[**1.5s**]");
    // "µs" counts two characters; a precision above 9 counts its zeros.
    EXPECT_EQ(str(zel::format<"[{:>8?}]">(Duration{0, 1500})), "[   1.5\u00b5s]");
    EXPECT_EQ(str(zel::format<"[{:>16.12?}]">(d)), "[ 1.500000000000s]");
    EXPECT_EQ(str(zel::format<"[{:3?}]">(d)), "[1.5s]");
    // A u64 holds at most 18446744073709551615, so rounding the fraction up gives a value that no
    // longer fits and must not wrap to 0.
    EXPECT_EQ(str(zel::format<"{:.0?}">(Duration::max())), "18446744073709551616s");
    // Twenty digits and the s make 21 characters, so width 22 adds one space.
    EXPECT_EQ(str(zel::format<"[{:>22.0?}]">(Duration::max())), "[ 18446744073709551616s]");
}

TEST(DurationArithmetic, CarriesChecksAndSaturates) {
    // 2500000000 ns carry 2 s into the seconds and leave 500000000 ns.
    EXPECT_EQ(Duration::new_(1, 2500000000u), (Duration{3, 500000000}));
    EXPECT_FALSE(Duration::max().checked_add(Duration{0, 1}).is_some());
    EXPECT_EQ(Duration::max().saturating_add(Duration{5, 0}), Duration::max());
    // Borrows one second: 1000000000 - 1 ns remain.
    EXPECT_EQ((Duration{1, 0} - Duration{0, 1}), (Duration{0, 999999999}));
    EXPECT_FALSE((Duration{0, 1}).checked_sub(Duration{0, 2}).is_some());
    EXPECT_EQ((Duration{0, 1}).saturating_sub(Duration{1, 0}), Duration::zero());
}

TEST(DurationDeathTest, OverflowPanics) {
    // The carry of one whole second from the nanoseconds pushes the seconds past UINT64_MAX.
    EXPECT_DEATH((void)Duration::new_(UINT64_MAX, 1000000000u), "overflow in Duration::new");
    EXPECT_DEATH((void)(Duration{0, 1} - Duration{0, 2}), "overflow when subtracting durations");
}

TEST(Instant, MonotonicDifferencesSaturate) {
    Instant a = Instant::now();
    Instant b = Instant::now();
    // Two readings may be equal, so only the order is certain.
    EXPECT_LE(a, b);
    EXPECT_EQ(a - b, Duration::zero());
    EXPECT_FALSE(a.checked_duration_since(b + Duration{1, 0}).is_some());
    EXPECT_EQ((a + Duration{2, 700000000}) - a, (Duration{2, 700000000}));
    // 999999999 + 2 ns carry into 1 s and 1 ns; an empty result would become zero and fail the
    // comparison.
    EXPECT_EQ((a + Duration{0, 999999999} + Duration{0, 2}).checked_duration_since(a).value_or(Duration{}),
              (Duration{1, 1}));
    Instant c = a;
    c += Duration{1, 0};
    c -= Duration{0, 500000000};
    EXPECT_EQ(c - a, (Duration{0, 500000000}));
    std::string dbg = str(zel::format<"{:?}">(a));
    // rfind from position 0 can match only at the start, so this tests the prefix; the numbers
    // after it vary.
    EXPECT_EQ(dbg.rfind("Instant { tv_sec: ", 0), 0u) << dbg;
}

TEST(SystemTime, EpochDistancesAndErrors) {
    SystemTime now = SystemTime::now();
    auto since = now.duration_since(SystemTime::UNIX_EPOCH());
    ASSERT_TRUE(since.is_ok());
    EXPECT_GT(since.value().secs, 1600000000u);  // after 2020
    auto before = SystemTime::UNIX_EPOCH().duration_since(now);
    ASSERT_TRUE(before.is_err());
    // The error carries the size of the distance, the same as the successful call in the other
    // direction.
    EXPECT_EQ(before.error().duration(), since.value());
    EXPECT_EQ(str(zel::format<"{}">(before.error())), "second time provided was later than self");
    EXPECT_EQ(SystemTime::UNIX_EPOCH().saturating_add(Duration::max()), SystemTime::MAX());
    EXPECT_EQ(SystemTime::UNIX_EPOCH().saturating_sub(Duration::max()), SystemTime::MIN());
    // Negative seconds with nanoseconds borrow correctly.
    SystemTime t = SystemTime::UNIX_EPOCH() - Duration{0, 1};
    // One nanosecond before the epoch is -1 s + 999999999 ns: the nanoseconds stay non-negative
    // and the seconds take the sign.
    EXPECT_EQ(t.t.tv_sec, -1);
    EXPECT_EQ(t.t.tv_nsec, 999999999u);
    EXPECT_EQ(str(zel::format<"{:?}">(t)), "SystemTime { tv_sec: -1, tv_nsec: 999999999 }");
    EXPECT_EQ(SystemTime::UNIX_EPOCH().duration_since(t).value(), (Duration{0, 1}));
}

TEST(SystemTimeDeathTest, OperatorOverflowPanics) {
    EXPECT_DEATH((void)(SystemTime::MAX() + Duration{0, 1}), "overflow when adding duration to `SystemTime`");
    EXPECT_DEATH((void)(SystemTime::MIN() - Duration{0, 1}), "overflow when subtracting duration from `SystemTime`");
    Instant a = Instant::now();
    EXPECT_DEATH((void)(a + Duration::max()), "overflow when adding duration to instant");
    EXPECT_DEATH((void)(a - Duration::max()), "overflow when subtracting duration from instant");
}

TEST(TryFromFloatSecsError, DisplayPads) {
    zel::time::TryFromFloatSecsError neg{0}, big{1};
    EXPECT_EQ(str(zel::format<"{}">(neg)), "cannot convert float seconds to Duration: value is negative");
    // Precision cuts the text to its first 22 characters.
    EXPECT_EQ(str(zel::format<"{:.22}">(big)), "cannot convert float s");
}

}  // namespace
