// The futex calls of the primitives as the kernel sees them: strace -f
// around a helper program that runs one scenario (under qemu-user too,
// which forwards the guest's futex calls).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace {

struct Call {
    std::string addr, op, args;  // args: everything after the operation
    long long val = 0;
    std::string result;  // "0", "1", "-1 ETIMEDOUT ...", or "" when lost
};

struct Trace {
    std::vector<Call> calls;
    std::map<std::string, std::string> report;  // name -> value from the helper
    std::string raw;
    int exit_code = -1;

    // Calls on the word the helper named.
    std::vector<Call> on(const std::string& name, const std::string& op) const {
        std::vector<Call> r;
        auto it = report.find(name);
        if (it == report.end()) return r;
        for (const Call& c : calls)
            if (c.addr == it->second && c.op == op) r.push_back(c);
        return r;
    }
};

Trace run_traced(const std::string& scenario) {
    Trace t;
    std::string out = zel_test::unique_temp_file("sync_strace_" + scenario);
    EXPECT_FALSE(out.empty()) << "cannot make a file for the trace: " << strerror(errno);
    zel_test::ChildResult r =
        zel_test::run_child({"/usr/bin/strace", "-f", "-qq", "-e", "trace=futex", "-e", "signal=none", "-o", out,
                             zel_test::helper_path("sync_probe"), scenario});
    t.exit_code = r.exit_code();
    std::istringstream rep(r.report);
    for (std::string line; std::getline(rep, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            t.report[line.substr(0, eq)] = line.substr(eq + 1);  // %p spells addresses as strace does
    }
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    t.raw = ss.str();
    std::remove(out.c_str());
    // pid futex(addr, OP, val...) = result, possibly split into
    // "<unfinished ...>" and "<... futex resumed>" lines of the same pid.
    static const std::regex call_re(R"(^(\d+)\s+futex\((0x[0-9a-f]+), ([A-Z_|]+), (\d+)(.*)$)");
    static const std::regex resumed_re(R"(^(\d+)\s+<\.\.\. futex resumed>(.*)$)");
    std::map<std::string, size_t> open;  // pid -> index of its unfinished call
    std::istringstream lines(t.raw);
    // strace pads before " = " to align the results.
    static const std::regex result_re(R"(\)\s+= (.*)$)");
    auto result_of = [](const std::string& rest) {
        std::smatch r;
        return std::regex_search(rest, r, result_re) ? std::string(r[1]) : std::string();
    };
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, call_re)) {
            Call c{m[2], m[3], m[5], std::stoll(m[4]), ""};
            std::string rest = m[5];
            if (rest.find("<unfinished ...>") != std::string::npos) {
                open[m[1]] = t.calls.size();
            } else {
                c.result = result_of(rest);
            }
            t.calls.push_back(c);
        } else if (std::regex_match(line, m, resumed_re)) {
            auto it = open.find(m[1]);
            if (it != open.end()) {
                t.calls[it->second].result = result_of(m[2]);
                open.erase(it);
            }
        }
    }
    return t;
}

TEST(StraceFutex, ContendedUnlockIssuesExactlyOneWakeOfOne) {
    Trace t = run_traced("mutex");
    ASSERT_EQ(t.exit_code, 0) << t.raw;
    // The sleeper waited with the contended value and no time-out.
    auto waits = t.on("mutex", "FUTEX_WAIT_BITSET_PRIVATE");
    ASSERT_GE(waits.size(), 1u) << t.raw;
    for (const Call& w : waits) {
        EXPECT_EQ(w.val, 2);
        EXPECT_NE(w.args.find("NULL, FUTEX_BITSET_MATCH_ANY"), std::string::npos) << w.args;
    }
    auto wakes = t.on("mutex", "FUTEX_WAKE_PRIVATE");
    ASSERT_EQ(wakes.size(), 1u) << t.raw;
    EXPECT_EQ(wakes[0].val, 1);
    EXPECT_EQ(wakes[0].result, "1");    // it woke the sleeper
    EXPECT_EQ(t.report["final"], "2");  // the woken thread holds it as contended
}

TEST(StraceFutex, LastReaderWakesTheWriterThenTheWriterWakesReaders) {
    Trace t = run_traced("rwlock");
    ASSERT_EQ(t.exit_code, 0) << t.raw;
    auto reader_waits = t.on("state", "FUTEX_WAIT_BITSET_PRIVATE");
    ASSERT_GE(reader_waits.size(), 1u) << t.raw;
    EXPECT_EQ(reader_waits[0].val, 0xC0000001LL);  // both waiting bits, one reader
    ASSERT_GE(t.on("notify", "FUTEX_WAIT_BITSET_PRIVATE").size(), 1u) << t.raw;
    // In order: one writer woken on the counter, then all readers on the
    // state word; never a wake of the readers before the writer.
    std::vector<Call> wakes;
    for (const Call& c : t.calls)
        if (c.op == "FUTEX_WAKE_PRIVATE" && (c.addr == t.report["state"] || c.addr == t.report["notify"]))
            wakes.push_back(c);
    ASSERT_GE(wakes.size(), 2u) << t.raw;
    EXPECT_EQ(wakes[0].addr, t.report["notify"]);
    EXPECT_EQ(wakes[0].val, 1);
    EXPECT_EQ(wakes[0].result, "1");
    const Call& readers = wakes.back();
    EXPECT_EQ(readers.addr, t.report["state"]);
    EXPECT_EQ(readers.val, 0x7FFFFFFF);
    EXPECT_EQ(readers.result, "1");
}

TEST(StraceFutex, DeadlinesAreAbsoluteAndOverflowMeansNone) {
    Trace t = run_traced("timeout");
    ASSERT_EQ(t.exit_code, 0) << t.raw;
    auto unbounded = t.on("word", "FUTEX_WAIT_BITSET_PRIVATE");
    ASSERT_GE(unbounded.size(), 1u) << t.raw;
    EXPECT_NE(unbounded[0].args.find("NULL"), std::string::npos) << unbounded[0].args;
    auto timed = t.on("parker", "FUTEX_WAIT_BITSET_PRIVATE");
    ASSERT_EQ(timed.size(), 1u) << t.raw;
    EXPECT_EQ(timed[0].val, 0xFFFFFFFFLL);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(timed[0].args, m, std::regex(R"(\{tv_sec=(\d+), tv_nsec=(\d+)\})"))) << timed[0].args;
    double deadline = std::stod(m[1]) + std::stod(m[2]) / 1e9;
    double now = std::stod(t.report["now"]);
    // The clock read just before the wait plus 1.5 s; the margin only
    // allows for the time between the helper's clock read and the call's.
    EXPECT_GE(deadline - now, 1.5);
    EXPECT_LT(deadline - now, 1.5 + 5.0);
    EXPECT_NE(timed[0].result.find("ETIMEDOUT"), std::string::npos) << timed[0].result;
}

TEST(StraceFutex, NotificationsAlwaysCallTheKernel) {
    Trace t = run_traced("condvar");
    ASSERT_EQ(t.exit_code, 0) << t.raw;
    auto wakes = t.on("condvar", "FUTEX_WAKE_PRIVATE");
    ASSERT_EQ(wakes.size(), 2u) << t.raw;
    EXPECT_EQ(wakes[0].val, 1);
    EXPECT_EQ(wakes[1].val, 0x7FFFFFFF);
}

TEST(StraceFutex, OnceWaitersSleepQueuedAndAreWokenTogether) {
    Trace t = run_traced("once");
    ASSERT_EQ(t.exit_code, 0) << t.raw;
    auto waits = t.on("once", "FUTEX_WAIT_BITSET_PRIVATE");
    ASSERT_GE(waits.size(), 2u) << t.raw;
    for (const Call& w : waits) EXPECT_EQ(w.val, 5);  // running | queued
    auto wakes = t.on("once", "FUTEX_WAKE_PRIVATE");
    ASSERT_EQ(wakes.size(), 1u) << t.raw;
    EXPECT_EQ(wakes[0].val, 0x7FFFFFFF);
    EXPECT_EQ(wakes[0].result, "2");
}

}  // namespace
