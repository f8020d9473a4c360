// The sleep loops against a scripted clock_nanosleep, for what the kernel
// cannot be made to do on demand: requests beyond the kernel's signed
// seconds, and interruptions with a chosen remainder. This program defines
// clock_nanosleep itself, so libzel.so's calls bind to it; outside a
// script it forwards to the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <vector>

#include "zel/system/thread/sleep.hpp"

namespace {

struct Step {
    int result;
    struct timespec rem;  // written back when result is EINTR
};

enum class Rem { SameAsRequest, Null, Other };

struct Call {
    clockid_t clock;
    int flags;
    long long sec;
    long nsec;
    Rem rem;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << "{clock " << c.clock << ", flags " << c.flags << ", " << c.sec << " s " << c.nsec << " ns, rem "
             << (c.rem == Rem::SameAsRequest ? "= request"
                 : c.rem == Rem::Null        ? "NULL"
                                             : "other")
             << "}";
}

bool scripted = false;
std::vector<Step> script;
size_t next_step = 0;
std::vector<Call> calls;

using ClockNanosleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);

}  // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    if (!scripted) {
        static ClockNanosleep real = reinterpret_cast<ClockNanosleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
        return real(clock, flags, req, rem);
    }
    Rem r = rem == nullptr ? Rem::Null : rem == req ? Rem::SameAsRequest : Rem::Other;
    calls.push_back(Call{clock, flags, static_cast<long long>(req->tv_sec), req->tv_nsec, r});
    // Past the script every call completes, so no loop runs on for ever.
    Step s = next_step < script.size() ? script[next_step++] : Step{0, {0, 0}};
    if (s.result == EINTR && rem != nullptr) *rem = s.rem;
    return s.result;
}

namespace {

namespace tf = zel::thread::functions;
using zel::time::Duration;
using zel::time::Instant;

constexpr long long MAX = LLONG_MAX;  // the kernel's largest seconds

Call relative(long long sec, long nsec) { return Call{CLOCK_MONOTONIC, 0, sec, nsec, Rem::SameAsRequest}; }
Call absolute(long long sec, long nsec) { return Call{CLOCK_MONOTONIC, TIMER_ABSTIME, sec, nsec, Rem::Null}; }
Step interrupted(long long sec, long nsec) { return Step{EINTR, {static_cast<time_t>(sec), nsec}}; }
constexpr Step DONE{0, {0, 0}};

std::vector<Call> run(const std::function<void()>& f, std::vector<Step> s) {
    script = std::move(s);
    next_step = 0;
    calls.clear();
    scripted = true;
    f();
    scripted = false;
    return calls;
}

struct Case {
    const char* name;
    std::function<void()> sleep;
    std::vector<Step> script;
    std::vector<Call> want;
};

TEST(SleepLoop, CallsFollowTheRequestAndTheRemainders) {
    // The scripted function is the one the library calls, or every case
    // below would sleep for real.
    ASSERT_EQ(run([] { tf::sleep(Duration{0, 1}); }, {}), std::vector<Call>{relative(0, 1)});

    constexpr zel::u64 TWO_63 = zel::u64{1} << 63;
    const Case cases[] = {
        {"zero duration", [] { tf::sleep(Duration::zero()); }, {}, {}},
        {"zero milliseconds", [] { tf::sleep_ms(0); }, {}, {}},
        {"deadline before the origin",
         [] {
             tf::sleep_until(Instant{{-1, 0}});
         },
         {},
         {}},
        {"deadline just before the origin",
         [] {
             tf::sleep_until(Instant{{-1, 999999999}});
         },
         {},
         {}},
        {"nanoseconds only",
         [] {
             tf::sleep(Duration{0, 999999999});
         },
         {DONE},
         {relative(0, 999999999)}},
        {"seconds only",
         [] {
             tf::sleep(Duration{7, 0});
         },
         {DONE},
         {relative(7, 0)}},
        // Pieces of at most the kernel's largest seconds; the nanoseconds
        // go with the first piece only.
        {"all the seconds there are",
         [] {
             tf::sleep(Duration{UINT64_MAX, 5});
         },
         {DONE, DONE, DONE},
         {relative(MAX, 5), relative(MAX, 0), relative(1, 0)}},
        {"the largest piece exactly",
         [] {
             tf::sleep(Duration{static_cast<zel::u64>(MAX), 0});
         },
         {DONE},
         {relative(MAX, 0)}},
        {"one second past the largest piece",
         [] {
             tf::sleep(Duration{TWO_63, 0});
         },
         {DONE, DONE},
         {relative(MAX, 0), relative(1, 0)}},
        // An interruption goes on from the remainder.
        {"interrupted twice",
         [] {
             tf::sleep(Duration{0, 500});
         },
         {interrupted(0, 200), interrupted(0, 100), DONE},
         {relative(0, 500), relative(0, 200), relative(0, 100)}},
        {"remainder with seconds",
         [] {
             tf::sleep(Duration{5, 0});
         },
         {interrupted(2, 7), DONE},
         {relative(5, 0), relative(2, 7)}},
        // The remainder's seconds join the seconds of the pieces to come.
        {"interrupted first piece of two",
         [] {
             tf::sleep(Duration{TWO_63 + 4, 9});
         },
         {interrupted(10, 3), DONE},
         {relative(MAX, 9), relative(15, 3)}},
        {"interrupted with the last piece to come",
         [] {
             tf::sleep(Duration{UINT64_MAX, 0});
         },
         {DONE, interrupted(MAX, 6), DONE, DONE},
         {relative(MAX, 0), relative(MAX, 0), relative(MAX, 6), relative(1, 0)}},
        {"milliseconds into seconds and nanoseconds",
         [] { tf::sleep_ms(UINT32_MAX); },
         {DONE},
         {relative(4294967, 295000000)}},
        {"interrupted milliseconds",
         [] { tf::sleep_ms(1500); },
         {interrupted(0, 700000000), DONE},
         {relative(1, 500000000), relative(0, 700000000)}},
        // An absolute deadline is asked for again unchanged.
        {"deadline at the origin",
         [] {
             tf::sleep_until(Instant{{0, 0}});
         },
         {DONE},
         {absolute(0, 0)}},
        {"interrupted deadline",
         [] {
             tf::sleep_until(Instant{{7, 8}});
         },
         {Step{EINTR, {0, 0}}, Step{EINTR, {0, 0}}, DONE},
         {absolute(7, 8), absolute(7, 8), absolute(7, 8)}},
        {"latest deadline",
         [] {
             tf::sleep_until(Instant{{INT64_MAX, 999999999}});
         },
         {DONE},
         {absolute(MAX, 999999999)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.sleep, c.script), c.want);
    }
}

}  // namespace
