// Threads seen from outside: reports of panics in threads with the names
// and kernel ids the threads themselves saw, the aborts of the thread layer
// byte for byte, and spawning with the C library's thread calls failing.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace {

using zel_test::ChildResult;

// The tests expect this after the first report of a process and not after later ones, so it joins
// an expected tail only where that report is the first.
const std::string NOTE = "note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n";

using zel_test::Outcome;

// Each call starts the helper as a process of its own, so a mode that aborts or exits 101 leaves
// the test process running.
Outcome run(const std::string& helper, const std::string& mode) {
    return zel_test::run_reporting({zel_test::helper_path(helper), mode});
}
Outcome probe(const std::string& mode) { return run("thread_probe", mode); }

// The report head of a panic at the helper's source.
std::string head(const std::string& name, const std::string& tid) {
    // Stops right after the path, so lines may shift in the helper without breaking a match; the
    // message is matched separately, from the colon and newline that close the location.
    return "\nthread '" + name + "' (" + tid + ") panicked at tests/thread/helpers/thread_probe.cpp:";
}

// Includes the final newline, so comparing it with the end of stderr also shows that nothing is
// printed after the abort line.
std::string fatal(const std::string& m) { return "fatal runtime error: " + m + ", aborting\n"; }

TEST(ThreadReport, PanicsNameTheirThreadAndJoinGivesThePayload) {
    Outcome r = probe("panic_in_named");
    std::string err = r.r.err_clean();
    // Three reports in order: the named worker, an unnamed thread, main;
    // the note only after the first.
    size_t a = err.find(head("worker", r.get("worker_tid")));
    size_t b = err.find(head("<unnamed>", r.get("unnamed_tid")));
    size_t c = err.find(head("main", r.get("main_tid")));
    // These must stop the test before the order checks: npos is the largest size_t, so a missing
    // third report would still satisfy b < c.
    ASSERT_NE(a, std::string::npos) << r;
    ASSERT_NE(b, std::string::npos) << r;
    ASSERT_NE(c, std::string::npos) << r;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(err.find(":\nworker gave up\n" + NOTE), std::string::npos) << r;
    // The second newline is the one that opens the next report, which leaves no room for a note
    // between the two.
    EXPECT_NE(err.find(":\nunnamed too\n\n"), std::string::npos) << r;
    std::string last = ":\nmain as well\n";
    // The subtraction cannot wrap here, since the three heads found above are already longer than
    // this tail.
    EXPECT_EQ(err.substr(err.size() - last.size()), last) << r;
    EXPECT_EQ(r.get("payload"), "worker gave up");
    EXPECT_EQ(r.get("main_name"), "main");  // the runtime's main thread, by its id
    EXPECT_EQ(r.get("unnamed_err"), "1");
    // A panic in main ends in an ordinary exit with code 101, whereas the aborts further down show
    // up as SIGABRT.
    EXPECT_EQ(r.r.exit_code(), 101) << r;
}

// In the first message 1 is the index of the zero byte within [97, 0, 98], the bytes of a name
// "a", null, "b".
TEST(ThreadReport, PanicsOfTheThreadLayer) {
    struct Case {
        const char* mode;
        const char* message;
        bool first_report;  // followed by the note
    } cases[] = {
        {"nul_name", "thread name may not contain interior null bytes: NulError(1, [97, 0, 98])", true},
        // After the scoped thread's own report.
        {"scope_unjoined_panic", "a scoped thread panicked", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome r = probe(c.mode);
        std::string err = r.r.err_clean();
        std::string tail = std::string(":\n") + c.message + "\n" + (c.first_report ? NOTE : "");
        // Without this check a shorter output would make the unsigned subtraction wrap and substr
        // throw std::out_of_range.
        ASSERT_GE(err.size(), tail.size()) << r;
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
        EXPECT_NE(err.find("\nthread 'main' (" + r.get("main_tid") + ") panicked at "), std::string::npos) << r;
        EXPECT_TRUE(r.all("returned").empty()) << r;
        EXPECT_EQ(r.r.exit_code(), 101) << r;
    }
}

TEST(ThreadReport, JoinFailureNamesTheError) {
    Outcome r = probe("join_self");
    // Text and number both come from EDEADLK at run time, so the expectation follows the C library
    // in use. The note belongs here because this is the first report.
    std::string want = std::string(":\nfailed to join thread: ") + strerror(EDEADLK) + " (os error " +
                       std::to_string(EDEADLK) + ")\n" + NOTE;
    std::string err = r.r.err_clean();
    ASSERT_GE(err.size(), want.size()) << r;
    EXPECT_EQ(err.substr(err.size() - want.size()), want) << r;
    EXPECT_EQ(r.r.exit_code(), 101) << r;
}

TEST(ThreadAbort, RuntimeAbortsOfTheThreadLayer) {
    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"reentrant_init", "init_current() was re-entrant, which indicates a bug in the Ovel threading implementation"},
        {"os_id_set", "thread OS id already set"},
        {"out_of_keys", "out of TLS keys"},
        {"tls_dtor_panics", "thread local panicked on drop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome r = probe(c.mode);
        std::string err = r.r.err_clean();
        std::string tail = fatal(c.message);
        ASSERT_GE(err.size(), tail.size()) << r;
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
        // An abort is told from a panic by its signal, and its message stands alone at the end,
        // with neither location nor note.
        EXPECT_EQ(r.r.signal(), SIGABRT) << r;
        EXPECT_TRUE(r.all("returned").empty()) << r;
        EXPECT_TRUE(r.all("body ran").empty()) << r;
    }
}

TEST(ThreadAbort, APanicOutOfTheStartRoutineCannotUnwindIntoTheCLibrary) {
    Outcome r = probe("start_panics");
    std::string err = r.r.err_clean();
    size_t first = err.find("\nthread 'hooked' (");
    ASSERT_NE(first, std::string::npos) << r;
    EXPECT_NE(err.find(":\nhook callable failed\n" + NOTE, first), std::string::npos) << r;
    // Then the non-unwinding panic of the start routine, on the same thread.
    std::string tail = ":\npanic in a function that cannot unwind\nthread caused non-unwinding panic. aborting.\n";
    ASSERT_GE(err.size(), tail.size()) << r;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
    // The search restarts one past the first head, so it can only match a second report by the
    // same thread.
    EXPECT_NE(err.find("\nthread 'hooked' (", first + 1), std::string::npos) << r;
    EXPECT_EQ(r.r.signal(), SIGABRT) << r;
    EXPECT_TRUE(r.all("body ran").empty()) << r;
    EXPECT_TRUE(r.all("returned").empty()) << r;
}

TEST(CurrentThread, AfterItsLocalDataIsGoneCurrentPanicsAndTheFreshHandleKeepsTheId) {
    Outcome r = probe("after_destruction");
    EXPECT_EQ(r.get("fresh_id"), r.get("id")) << r;
    // Only the id survives: the handle made after destruction no longer has a name.
    EXPECT_EQ(r.get("fresh_named"), "0") << r;
    EXPECT_EQ(r.get("current"),
              "use of zel::thread::current() is not possible after the thread's local data has been destroyed")
        << r;
    EXPECT_EQ(r.get("joined"), "") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

TEST(GuardKey, KeyNumberZeroIsTradedForAnother) {
    Outcome r = probe("key_zero");
    // A later key getting number 0 shows that the guard gave it back, and guard_ran that the guard
    // still works under its other key.
    EXPECT_EQ(r.get("next_key"), "0") << r;
    EXPECT_EQ(r.get("guard_ran"), "1") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

// This needs a fresh process, because an earlier thread or handle would already have taken id 1.
TEST(ThreadIds, TheFirstIdOfAProcessIsOne) {
    Outcome r = probe("first_id");
    EXPECT_EQ(r.get("first"), "1") << r;
    EXPECT_EQ(r.get("second"), "2") << r;
}

TEST(StackSize, OvelMinStackIsADecimalNumberInRangeElseTheDefault) {
    // 2u << 20 is 2097152 bytes, that is 2 MiB.
    const std::string def = std::to_string(2u << 20);
    // A null setting means the variable is unset, which is a different case from "", set but
    // empty, though both end at the default.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, def},
        {"3145728", "3145728"},
        {"+3145728", "3145728"},
        {"0", "1"},  // stored as 1, raised to the minimum at spawn
        {"-1", def},
        {"18446744073709551616", def},  // one past the largest size
        {" 3145728", def},
        {"3145728k", def},
        {"", def},
        {"0x300000", def},
    };
    for (const auto& [setting, want] : cases) {
        SCOPED_TRACE(setting ? std::string("\"") + setting + "\"" : "unset");
        Outcome r;
        // Calls run_child directly because each case needs its own environment. That yields only
        // the raw report, so the loop below fills in the keys.
        r.r = zel_test::run_child({zel_test::helper_path("stack_probe"), "default"}, [s = setting] {
            unsetenv("OVEL_BACKTRACE");
            if (s) setenv("OVEL_MIN_STACK", s, 1);
            else unsetenv("OVEL_MIN_STACK");
        });
        std::istringstream in(r.r.report);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first '=', so "min=2097152" becomes key "min" with value "2097152";
            // lines without one are skipped.
            auto eq = line.find('=');
            if (eq != std::string::npos) r.keys.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
        EXPECT_EQ(r.get("min"), want) << r;
        EXPECT_EQ(r.r.exit_code(), 0) << r;
        // The spawn asks for the setting (the C library's minimum when that
        // is more, as for 1).
        ASSERT_EQ(r.all("setstacksize").size(), 1u) << r;
        // The C library's minimum varies between systems, so for the stored 1 only the number of
        // calls is checked.
        if (want != "1") EXPECT_EQ(r.get("setstacksize"), want) << r;
    }
}

TEST(StackSize, RejectedSizesAreRetriedAtAPageMultipleThenAnError) {
    // The request, 3 MiB + 1, is above every minimum.
    const std::string request = std::to_string((3u << 20) + 1);
    {
        Outcome r = run("stack_probe", "page");
        long page = std::stol(r.get("page"));
        // Rounds up to whole pages: with 4096-byte pages, (3145729 + 4095) / 4096 is 769, and 769
        // * 4096 is 3149824.
        std::string rounded = std::to_string(((3l << 20) + 1 + page - 1) / page * page);
        EXPECT_EQ(r.all("setstacksize"), (std::vector<std::string>{request, rounded})) << r;
        EXPECT_GE(std::stol(r.get("size")), std::stol(rounded)) << r;
        EXPECT_EQ(r.get("ran"), "") << r;
    }
    {
        Outcome r = run("stack_probe", "always");
        // One attempt with the request and one with the rounded size; a second rejection is
        // returned as an error, not retried.
        EXPECT_EQ(r.all("setstacksize").size(), 2u) << r;
        EXPECT_EQ(r.get("error"), "invalid stack size") << r;
        EXPECT_EQ(r.get("kind_invalid_input"), "1") << r;
        EXPECT_TRUE(r.all("ran").empty()) << r;
        EXPECT_EQ(r.all("closure dropped").size(), 1u) << r;  // dropped, never run
    }
    {
        Outcome r = run("stack_probe", "create_fails");
        // Here it is the creation of the thread that fails, and the caller gets the system's own
        // error instead of "invalid stack size".
        EXPECT_EQ(r.get("error"), std::string(strerror(EAGAIN)) + " (os error " + std::to_string(EAGAIN) + ")") << r;
        EXPECT_TRUE(r.all("ran").empty()) << r;
        EXPECT_EQ(r.all("closure dropped").size(), 1u) << r;
        // What the spawn hooks made for the thread goes with it, unrun.
        EXPECT_EQ(r.all("hook callable dropped").size(), 1u) << r;
        EXPECT_TRUE(r.all("hook callable ran").empty()) << r;
    }
    {
        Outcome r = run("stack_probe", "spawn_fails");
        std::string want = std::string(":\nfailed to spawn thread: ") + strerror(EAGAIN) + " (os error " +
                           std::to_string(EAGAIN) + ")\n";
        // The same EAGAIN through a spawn that panics instead of returning the error, so it is
        // looked for in stderr.
        EXPECT_NE(r.r.err_clean().find(want), std::string::npos) << r;
        EXPECT_TRUE(r.all("ran").empty()) << r;
        EXPECT_TRUE(r.all("returned").empty()) << r;
    }
    {
        // Any other rejection is a broken invariant (outside the runtime
        // entry nothing catches the panic).
        Outcome r = run("stack_probe", "other");
        // Only EINVAL counts as a rejected size. EPERM trips the assertion, which prints the code
        // received on the left and the one expected on the right.
        EXPECT_NE(r.r.err_clean().find(":\nassertion `left == right` failed\n  left: " + std::to_string(EPERM) +
                                       "\n right: " + std::to_string(EINVAL) + "\n"),
                  std::string::npos)
            << r;
        EXPECT_EQ(r.r.signal(), SIGABRT) << r;
    }
}

}  // namespace
