// The runtime entry seen from outside: a probe program is started with
// closed descriptors, limits and signal dispositions set up by the test,
// and reports what its main found.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <set>
#include <sstream>

#include "support/child.hpp"

using zel_test::ChildResult;
using zel_test::helper_path;
using zel_test::run_child;

namespace {

std::multimap<std::string, std::string> parse(const std::string& report) {
    std::multimap<std::string, std::string> kv;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        kv.emplace(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    return kv;
}

std::string get(const std::multimap<std::string, std::string>& kv, const std::string& k) {
    auto it = kv.find(k);
    return it == kv.end() ? "<missing>" : it->second;
}

ChildResult probe(const std::vector<std::string>& args, const std::function<void()>& setup = {}) {
    std::vector<std::string> av{helper_path("rt_probe")};
    av.insert(av.end(), args.begin(), args.end());
    return run_child(av, setup);
}

struct FdCase {
    std::set<int> closed;
};

class FdRepair : public ::testing::TestWithParam<FdCase> {};

TEST_P(FdRepair, ClosedStandardDescriptorsAreOpenOnDevNull) {
    auto closed = GetParam().closed;
    ChildResult r = probe({"fds"}, [&] {
        for (int fd : closed) close(fd);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    for (int fd = 0; fd < 3; ++fd) {
        std::string d = get(kv, "fd" + std::to_string(fd));
        if (closed.count(fd)) EXPECT_EQ(d, "rw null") << "fd " << fd;
        else EXPECT_NE(d, "closed") << "fd " << fd;
    }
    if (closed.size() == 3) {
        // One fresh open on 0; 1 and 2 are duplicates of it.
        EXPECT_EQ(get(kv, "shared1"), "1");
        EXPECT_EQ(get(kv, "shared2"), "1");
    } else if (closed.count(0)) {
        EXPECT_EQ(get(kv, "shared1"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FdRepair,
                         ::testing::Values(FdCase{{0}}, FdCase{{1}}, FdCase{{2}}, FdCase{{0, 2}}, FdCase{{0, 1, 2}},
                                           FdCase{{}}));

TEST(FdRepairFallback, DescriptorLimitBelowThreeStillRepairs) {
    // poll on three entries fails with EINVAL when the limit is below 3, so
    // the repair must fall back to probing each descriptor.
    ChildResult r = probe({"fds"}, [] {
        close(0);
        struct rlimit lim {
            1, 1
        };
        setrlimit(RLIMIT_NOFILE, &lim);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(get(kv, "poll_einval"), "1");
    EXPECT_EQ(get(kv, "fd0"), "rw null");
}

struct SigpipeCase {
    int policy;
    bool inherit_ignored;
    const char* handler;  // the disposition main sees
};

class Sigpipe : public ::testing::TestWithParam<SigpipeCase> {};

TEST_P(Sigpipe, PolicyDecidesTheDisposition) {
    SigpipeCase c = GetParam();
    ChildResult r =
        probe({"sigpipe", std::to_string(c.policy)}, [&] { signal(SIGPIPE, c.inherit_ignored ? SIG_IGN : SIG_DFL); });
    auto kv = parse(r.report);
    std::string ign = std::string(c.handler) == "ign" ? "1" : "0";
    EXPECT_EQ(get(kv, "handler"), c.handler);
    // qemu-user replaces every host disposition with its own handler at
    // start and only forwards dispositions the guest sets itself, so an
    // inherited "ignored" that the runtime leaves alone (policy 1) is not
    // visible to the kernel there.
    if (!(ZEL_EMULATED && c.policy == 1 && c.inherit_ignored)) {
        EXPECT_EQ(get(kv, "own_sigign"), ign);
        EXPECT_EQ(get(kv, "child_sigign"), ign);
    }
    if (ign == "1") {
        EXPECT_EQ(r.exit_code(), 0) << r.err;
        EXPECT_EQ(get(kv, "write_epipe"), "1");
    } else {
        EXPECT_EQ(r.signal(), SIGPIPE);
        EXPECT_EQ(kv.count("write_epipe"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Sigpipe,
                         ::testing::Values(SigpipeCase{0, false, "ign"}, SigpipeCase{0, true, "ign"},
                                           SigpipeCase{1, false, "dfl"}, SigpipeCase{1, true, "ign"},
                                           SigpipeCase{2, false, "ign"}, SigpipeCase{3, true, "dfl"},
                                           SigpipeCase{3, false, "dfl"}));

TEST(Sigpipe, UnknownPolicyByteIsAnInternalError) {
    ChildResult r = probe({"sigpipe", "4"});
    EXPECT_EQ(r.signal(), SIGABRT);
    // The panic is reported, then caught by the runtime entry's outer guard.
    EXPECT_NE(r.err.find(":\ninternal error: entered unreachable code\n"), std::string::npos) << r.err;
    std::string tail = "fatal runtime error: initialization or cleanup bug, aborting\n";
    ASSERT_GE(r.err_clean().size(), tail.size()) << r.err;
    EXPECT_EQ(r.err_clean().substr(r.err_clean().size() - tail.size()), tail) << r.err;
    EXPECT_EQ(r.report, "");  // main never ran
}

TEST(Exit, MainsValueIsTheExitCode) {
    for (int code : {0, 3, 42, 255}) {
        ChildResult r = probe({"exit", std::to_string(code)});
        EXPECT_EQ(r.exit_code(), code);
    }
}

TEST(Exit, TwoThreadsExitingOnlyOneRunsExit) {
    ChildResult r = probe({"exit-two-threads"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_TRUE(r.exit_code() == 5 || r.exit_code() == 6) << r.exit_code();
    EXPECT_EQ(r.report, "atexit\n");  // the exit handlers ran exactly once
}

TEST(Exit, ReentrantExitFromAnExitHandlerEndsTheProcess) {
    ChildResult r = probe({"exit-reentrant"});
    EXPECT_EQ(r.signal(), SIGABRT);
    // The whole report of a non-unwinding panic at the library's location.
    std::string err = r.err_clean();
    EXPECT_EQ(err.rfind("\nthread '", 0), 0u) << err;
    EXPECT_NE(err.find(") panicked at zel/base/panicking.cpp:"), std::string::npos) << err;
    std::string tail = ":\nzel::process::exit called re-entrantly\n";
    std::string end = "thread caused non-unwinding panic. aborting.\n";
    ASSERT_GE(err.size(), end.size()) << err;
    EXPECT_EQ(err.substr(err.size() - end.size()), end) << err;
    EXPECT_NE(err.find(tail), std::string::npos) << err;
}

TEST(Exit, MainsThreadExitLetsTheOtherThreadsFinish) {
    // pthread_exit in main is no panic: it passes the runtime entry, the
    // other thread writes after main's thread has ended, and the process
    // ends with the last thread, code 0.
    ChildResult r = probe({"main-thread-exit"});
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.err_clean(), "");
    EXPECT_EQ(r.report, "main_unwound\nmain_state=Z\nafter_main\n");
    EXPECT_EQ(r.out, "written after main ended\n");
}

TEST(Args, SavedAtLoadTimeWithoutTheRuntime) {
    ChildResult r = probe({"args-noruntime", "one", "two words", ""});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.report,
              "arg=" + helper_path("rt_probe") + "\narg=args-noruntime\narg=one\narg=two words\narg=\nthread_id=0\n");
}

TEST(Args, RuntimeEntryStoresWhatMainWasGiven) {
    ChildResult r = probe({"args-shifted", "x"});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    // The entry got argv + 1; the main thread has its id.
    EXPECT_EQ(r.report, "arg=args-shifted\narg=x\nthread_id=1\n");
}

}  // namespace
