// Sleeping seen from outside: the system calls of each step of the helper
// as strace decodes them (under qemu-user too, which makes the host's call
// for the guest's), and the assertion reports of requests the kernel
// refuses, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace {

// strace_works checks this exact path and the traced children are started from it, so an strace
// installed elsewhere makes the trace tests skip.
const std::string STRACE = "/usr/bin/strace";

// Splits each line at its first '=', so a value may itself contain '='. A key that repeats keeps
// its last value: "enter" ends up naming the last step entered.
std::map<std::string, std::string> report_keys(const std::string& report) {
    std::map<std::string, std::string> keys;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        // Compares the whole key, so just the request lines are left out; requests() parses those,
        // since each step has its own.
        if (eq != std::string::npos && line.compare(0, eq, "request") != 0)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// "request=STEP TIMESPEC" lines: what the helper asked of each step.
std::map<std::string, std::string> requests(const std::string& report) {
    // Maps a step to its timespec text: "request=sleep {tv_sec=0, tv_nsec=2000000}" gives "sleep"
    // the value "{tv_sec=0, tv_nsec=2000000}".
    std::map<std::string, std::string> r;
    static const std::regex re(R"(^request=(\S+) (.*)$)");
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, re)) r[m[1]] = m[2];
    }
    return r;
}

// Whether strace can trace here at all (installed, and ptrace allowed).
bool strace_works() {
    static const bool works = [] {
        if (access(STRACE.c_str(), X_OK) != 0) return false;
        // An executable strace can still be denied ptrace, so a trial run decides. strace passes
        // on the exit code of the program it traced, so 0 needs both to have worked.
        zel_test::ChildResult r = zel_test::run_child({STRACE, "-qq", "-o", "/dev/null", "/bin/true"});
        return r.exit_code() == 0;
    }();
    return works;
}

struct Trace {
    zel_test::ChildResult r;
    std::string raw;
    std::map<std::string, std::string> keys, requests;
    // The helper's main thread's calls between "enter=STEP" and
    // "leave=STEP", each as strace prints it without the pid.
    std::map<std::string, std::vector<std::string>> steps;
};

std::ostream& operator<<(std::ostream& o, const Trace& t) {
    return o << "status " << t.r.status << "\nstderr:\n"
             << t.r.err << "\nreport:\n"
             << t.r.report << "\ntrace:\n"
             << t.raw;
}

// Runs the helper in one mode under strace, then walks the trace as a small state machine: step
// holds the name of the open step, or is empty between steps, and pending holds the first half of
// a split call.
Trace run_traced(const std::string& mode) {
    Trace t;
    std::string out = zel_test::unique_temp_file("thread_sleep_strace_" + mode);
    // A fatal ASSERT needs a function returning void, so this one records the failure and goes on.
    EXPECT_FALSE(out.empty()) << "cannot make a file for the trace: " << strerror(errno);
    // -f makes strace begin each line with the pid that line_re expects, and signal=none keeps
    // signal reports out of the calls. -s raises the length at which strings are cut, so the
    // markers stay whole.
    t.r = zel_test::run_child(
        {STRACE, "-f", "-qq", "-s", "256", "-e", "signal=none", "-o", out, zel_test::helper_path("sleep_probe"), mode});
    t.keys = report_keys(t.r.report);
    t.requests = requests(t.r.report);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    t.raw = ss.str();
    std::remove(out.c_str());
    // A call that another thread's call interrupts in the output is split
    // into "NAME(args <unfinished ...>" and "<... NAME resumed>rest".
    static const std::regex line_re(R"(^(\d+)\s+(.*)$)");
    static const std::regex resumed_re(R"(^<\.\.\. \w+ resumed>(.*)$)");
    static const std::regex marker_re(R"(^write\(9, "(enter|leave)=(\w+)\\n", \d+\)\s+= \d+$)");
    const std::string unfinished = " <unfinished ...>";
    // Without a reported tid this stays empty and matches no line, since line_re wants at least
    // one digit; steps is then empty too.
    std::string tid = t.keys.count("tid") ? t.keys["tid"] : "";
    std::string pending, step;
    std::istringstream lines(t.raw);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, line_re) || m[1] != tid) continue;
        std::string call = m[2];
        std::smatch r;
        if (call.size() >= unfinished.size() &&
            call.compare(call.size() - unfinished.size(), unfinished.size(), unfinished) == 0) {
            // One slot is enough: lines of other threads were skipped above, and a thread has one
            // call in progress at a time.
            pending = call.substr(0, call.size() - unfinished.size());
            continue;
        }
        if (std::regex_match(call, r, resumed_re)) {
            // "sched_yield(" and ") = 0" become "sched_yield() = 0". Joining comes before the
            // marker test, so a marker write that was split is still recognised.
            call = pending + std::string(r[1]);
            pending.clear();
        }
        std::smatch k;
        if (std::regex_match(call, k, marker_re)) {
            if (k[1] == "enter") {
                step = k[2];
                // Creates the entry even if no call follows, which lets a test tell a step that
                // made no calls from one that was never reached.
                t.steps[step];
            } else {
                // Calls between steps are dropped, such as the writes of the helper's request
                // lines.
                step.clear();
            }
        } else if (!step.empty()) {
            t.steps[step].push_back(call);
        }
    }
    return t;
}

TEST(SleepTrace, NothingToWaitForMakesNoSystemCall) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    Trace t = run_traced("zero");
    ASSERT_EQ(t.r.exit_code(), 0) << t;
    for (const char* step : {"sleep", "sleep_ms", "sleep_until", "sleep_until_min"}) {
        SCOPED_TRACE(step);
        // Must come before the lookup below, because operator[] would create the missing step as
        // an empty list and the comparison would pass.
        ASSERT_EQ(t.steps.count(step), 1u) << t;
        EXPECT_EQ(t.steps[step], std::vector<std::string>{}) << t;
    }
}

TEST(SleepTrace, SleepsAreOneMonotonicClockNanosleepEach) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    Trace t = run_traced("calls");
    ASSERT_EQ(t.r.exit_code(), 0) << t;
    // Relative sleeps pass a remainder buffer, the deadline none.
    const std::pair<const char*, const char*> cases[] = {
        {"sleep", R"(clock_nanosleep\(CLOCK_MONOTONIC, 0, REQ, 0x[0-9a-f]+\)\s+= 0)"},
        {"sleep_ms", R"(clock_nanosleep\(CLOCK_MONOTONIC, 0, REQ, 0x[0-9a-f]+\)\s+= 0)"},
        {"sleep_until", R"(clock_nanosleep\(CLOCK_MONOTONIC, TIMER_ABSTIME, REQ, NULL\)\s+= 0)"},
    };
    for (auto [step, pattern] : cases) {
        SCOPED_TRACE(step);
        ASSERT_EQ(t.requests.count(step), 1u) << t;
        // Braces are repetition operators in a regex, so "{tv_sec=0" becomes "\{tv_sec=0" to match
        // literally.
        std::string req = std::regex_replace(t.requests[step], std::regex(R"([{}])"), R"(\$&)");
        std::regex want(std::regex_replace(std::string(pattern), std::regex("REQ"), req));
        const std::vector<std::string>& calls = t.steps[step];
        // Exactly one call: a sleep that was interrupted and resumed would show two and fail here.
        ASSERT_EQ(calls.size(), 1u) << t;
        EXPECT_TRUE(std::regex_match(calls[0], want)) << calls[0] << "\nrequest " << t.requests[step];
    }
    const std::vector<std::string>& y = t.steps["yield_now"];
    ASSERT_EQ(y.size(), 1u) << t;
    EXPECT_TRUE(std::regex_match(y[0], std::regex(R"(sched_yield\(\)\s+= 0)"))) << y[0];
}

const std::string NOTE = "note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(SleepReport, RefusedRequestsFailTheirAssertions) {
    // The left value is what the sleep call returned, the right one the only error the loop
    // accepts; on Linux they read 22 and 4.
    const std::string tail = "\n  left: " + std::to_string(EINVAL) + "\n right: " + std::to_string(EINTR);
    const std::pair<const char*, std::string> cases[] = {
        {"until_invalid", "assertion `left == right` failed: timespec is in range,\n" + std::string(25, ' ') +
                              "clockid is valid and kernel should support it" + tail},
        {"sleep_invalid", "assertion `left == right` failed" + tail},
    };
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        // OVEL_BACKTRACE is unset for the helper because the expected report ends with NOTE, which
        // a value inherited from the test's environment could change.
        zel_test::ChildResult r =
            zel_test::run_child({zel_test::helper_path("sleep_probe"), mode}, [] { unsetenv("OVEL_BACKTRACE"); });
        auto keys = report_keys(r.report);
        EXPECT_EQ(keys.count("returned"), 0u) << r.report;
        EXPECT_EQ(r.exit_code(), 101) << r.err;
        // The header names the library's line; everything else is fixed.
        std::string err = r.err_clean();
        std::string head = "\nthread 'main' (" + keys["tid"] + ") panicked at zel/system/sys/thread/sleep.cpp:";
        std::string rest = ":\n" + text + "\n" + NOTE;
        ASSERT_EQ(err.compare(0, head.size(), head), 0) << err;
        // head ends just after "sleep.cpp:", so in "sleep.cpp:42:5:" this finds the colon after 42
        // and the next search the one after 5. The text between, "42:5", is checked by shape
        // alone, so edits to the library's source don't break the test.
        size_t colon = err.find(':', head.size());
        ASSERT_NE(colon, std::string::npos) << err;
        size_t end = err.find(':', colon + 1);
        ASSERT_NE(end, std::string::npos) << err;
        EXPECT_TRUE(std::regex_match(err.substr(head.size(), end - head.size()), std::regex(R"([1-9]\d*:[1-9]\d*)")))
            << err;
        // Starts at the colon after the column and runs to the end of the output, so extra text
        // after NOTE fails as well.
        EXPECT_EQ(err.substr(end), rest);
    }
}

}  // namespace
