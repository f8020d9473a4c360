// Panics seen from outside: the helper program panics in one way per run,
// and the test compares its standard error byte for byte, its exit status
// and what it reported (locations, the thread id from gettid, counts).
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "const_panics.hpp"
#include "support/outcome.hpp"

namespace {

using zel_test::ChildResult;

// Expected after the first default report of a process and not after later ones.
const std::string NOTE = "note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n";

using zel_test::Outcome;

// Every call starts a new probe process, so the hook, the panic counts and the once-per-process
// note begin fresh. An omitted arg is still passed, as an empty string.
Outcome run(const std::string& mode, const std::string& arg = "") {
    return zel_test::run_reporting({zel_test::helper_path("panic_probe"), mode, arg});
}

// Builds the default hook's whole report, with its leading blank line. Thread "main", tid 12, loc
// "a:1:2" and msg "x" give a line break, then "thread 'main' (12) panicked at a:1:2:", then "x" on
// its own line.
std::string report_line(const std::string& thread, const std::string& tid, const std::string& loc,
                        const std::string& msg) {
    return "\nthread '" + thread + "' (" + tid + ") panicked at " + loc + ":\n" + msg + "\n";
}

// True when the signal SIGABRT ended the process, as opposed to a panic leaving main, which ends
// in a normal exit with status 101.
bool aborted(const Outcome& r) { return r.r.signal() == SIGABRT; }

TEST(PanicReport, MainThreadReportsWithNoteOnceAndExits101) {
    Outcome r = run("static");
    auto locs = r.all("loc");
    // Stops the test here if a line is absent, since both elements are indexed below.
    ASSERT_EQ(locs.size(), 2u) << r;
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(locs[0].rfind("tests/panic/helpers/panic_probe.cpp:", 0), 0u) << r;
    std::string tid = r.get("tid");
    // The note stands between the two reports and not after the second, which fixes both its place
    // and that it is printed once.
    EXPECT_EQ(r.r.err_clean(),
              report_line("main", tid, locs[0], "first") + NOTE + report_line("main", tid, locs[1], "boom"))
        << r;
    EXPECT_EQ(r.r.exit_code(), 101) << r;
    // After the catch the thread no longer counts as panicking.
    EXPECT_EQ(r.get("caught"), "first");
    EXPECT_EQ(r.get("panicking"), "0");
    EXPECT_EQ(r.get("count"), "0,0");
}

TEST(PanicReport, ThreadOutsideTheRuntimeIsUnnamedAndUncaughtPanicFailsToStart) {
    Outcome r = run("uncaught");
    std::string err = r.r.err_clean();
    // This mode reports no "loc", so the line and column are unknown here. The text is compared as
    // a prefix up to the file name and a suffix from the message on.
    std::string head = "\nthread '<unnamed>' (" + r.get("tid") + ") panicked at tests/panic/helpers/panic_probe.cpp:";
    EXPECT_EQ(err.rfind(head, 0), 0u) << r;
    std::string tail =
        "\nnobody catches\n" + NOTE + "fatal runtime error: failed to initiate panic, error 5, aborting\n";
    // Must stop the test when it fails: the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(err.size(), tail.size()) << r;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
    EXPECT_TRUE(aborted(r)) << r;
}

TEST(PanicReport, FormattedMessageIsFormattedOnceForHookAndPayload) {
    Outcome r = run("formatted");
    EXPECT_EQ(r.r.err_clean(), report_line("main", r.get("tid"), r.get("loc"), "value 7 done") + NOTE) << r;
    // A value of 2 would mean that the hook and the payload each formatted the message for
    // themselves.
    EXPECT_EQ(r.get("formatted"), "1") << r;
    EXPECT_EQ(r.get("payload"), "value 7 done") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

TEST(PanicReport, NonTextPayloadIsBoxDynAnyAndResumeUnwindPrintsNothing) {
    Outcome r = run("any");
    // A single report is expected, from the direct call of the default hook. The two resume_unwind
    // calls in this mode must add nothing to it.
    EXPECT_EQ(r.r.err_clean(), report_line("main", r.get("tid"), r.get("loc"), "Box<dyn Any>") + NOTE) << r;
    EXPECT_EQ(r.get("resumed"), "41") << r;
    EXPECT_EQ(r.r.exit_code(), 101) << r;
}

TEST(PanicReport, TakeHookWithoutCustomHookGivesWorkingDefault) {
    Outcome r = run("take_hook");
    EXPECT_EQ(r.get("custom_back"), "1");
    EXPECT_EQ(r.get("default_boxed"), "1");
    EXPECT_EQ(r.get("default_size"), "0");
    // Neither custom hook may have run, because both were taken out before the panic.
    EXPECT_TRUE(r.all("custom").empty()) << r;
    EXPECT_EQ(r.r.err_clean(), report_line("main", r.get("tid"), r.get("loc"), "after take") + NOTE) << r;
    EXPECT_EQ(r.r.exit_code(), 101) << r;
}

// The place a C++ default argument records for the call on the given line
// of the probe: the line and the column of the call's opening parenthesis.
std::string call_site(const std::string& line, const std::string& call) {
    // Reads the probe's source from the source tree, so that file must be the one the probe was
    // built from or the lines will not match.
    std::ifstream src(std::string(ZEL_SOURCE_DIR) + "/tests/panic/helpers/panic_probe.cpp");
    std::string text;
    // After n reads text holds line n, counting from 1.
    for (int n = std::stoi(line); n > 0; --n) std::getline(src, text);
    size_t at = text.find(call);
    EXPECT_NE(at, std::string::npos) << line << ": " << text;
    // at counts from 0 and call ends in the parenthesis, so the sum is the parenthesis's column
    // counted from 1. In "(void)none.value();" indented by 8, ".value(" is found at 18, and 18 + 7
    // gives column 25.
    return "tests/panic/helpers/panic_probe.cpp:" + line + ":" + std::to_string(at + call.size());
}

TEST(PanicReport, WrongStateAccessPanicsAtTheCallerWithTheErrorsDebugForm) {
    const std::string ERR = "called `Result::unwrap()` on an `Err` value: ";
    const struct {
        const char* which;
        const char* call;
        std::string text;  // the message; the error's Debug form follows when with_debug
        bool with_debug;
    } cases[] = {
        {"none", ".value(", "called `Option::unwrap()` on a `None` value", false},
        {"take_none", ".take(", "called `Option::unwrap()` on a `None` value", false},
        {"os_error", ".value(", ERR, true},
        {"custom_error", ".value(", ERR, true},
        {"unit_error", ".value(", ERR, true},
        {"error_of_ok", ".error(", "called `Result::unwrap_err()` on an `Ok` value", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        Outcome r = run("unwrap", c.which);
        // The Debug form comes from the same run. This loop checks how the message is put
        // together; the forms themselves are compared with fixed texts further down.
        std::string msg = c.text + (c.with_debug ? r.get("debug") : "");
        EXPECT_EQ(r.r.err_clean(), report_line("main", r.get("tid"), call_site(r.get("line"), c.call), msg) + NOTE)
            << r;
        EXPECT_EQ(r.r.exit_code(), 101) << r;
    }
    // The Debug forms themselves, against the C library's message text.
    EXPECT_EQ(run("unwrap", "os_error").get("debug"), "Os { code: " + std::to_string(EBADF) +
                                                          ", kind: Uncategorized, message: \"" +
                                                          std::string(strerror(EBADF)) + "\" }");
    EXPECT_EQ(run("unwrap", "custom_error").get("debug"), "Custom { kind: InvalidData, error: \"no such record\" }");
    EXPECT_EQ(run("unwrap", "unit_error").get("debug"),
              "Error { kind: WriteZero, message: \"failed to write whole buffer\" }");
}

TEST(PanicReport, BoundsCheckAndAssertionTexts) {
    // Each failing check is preceded in the probe, for the three assertions, by one that passes.
    // The prefix and suffix comparisons below together also exclude any output before the failing
    // report.
    const std::pair<const char*, const char*> cases[] = {
        {"bounds", "index out of bounds: the len is 3 but the index is 7"},
        {"assert_eq", "assertion `left == right` failed\n  left: 1\n right: 2"},
        {"assert_ne_msg", "assertion `left != right` failed: context 5 of x\n  left: 3\n right: 3"},
        {"assert_matches", "assertion `left matches right` failed\n  left: 5\n right: [](int v) { return v > 7; }"},
    };
    for (auto [mode, text] : cases) {
        SCOPED_TRACE(mode);
        Outcome r = run(mode);
        std::string err = r.r.err_clean();
        // Starting with the colon that closes the location line ties the message to its start, so
        // extra text in front of it would not go unnoticed.
        std::string want = std::string(":\n") + text + "\n" + NOTE;
        ASSERT_GE(err.size(), want.size()) << r;
        EXPECT_EQ(err.substr(err.size() - want.size()), want) << r;
        EXPECT_EQ(
            err.rfind("\nthread 'main' (" + r.get("tid") + ") panicked at tests/panic/helpers/panic_probe.cpp:", 0), 0u)
            << r;
        EXPECT_EQ(r.r.exit_code(), 101) << r;
    }
}

TEST(PanicReport, ConstantMessageEntryPointsUnwindWithTheirTexts) {
    // Probe and test walk the same table, so a new entry is covered without a change here, as long
    // as its name is unique: the probe runs the first match.
    for (const ConstPanic& c : CONST_PANICS) {
        SCOPED_TRACE(c.name);
        Outcome r = run("const", c.name);
        std::string err = r.r.err_clean();
        std::string want = std::string(":\n") + c.text + "\n" + NOTE;
        ASSERT_GE(err.size(), want.size()) << r;
        EXPECT_EQ(err.substr(err.size() - want.size()), want) << r;
        // The caller's location, not one inside the library.
        EXPECT_NE(err.find(") panicked at tests/panic/helpers/panic_probe.cpp:"), std::string::npos) << r;
        EXPECT_EQ(r.r.exit_code(), 101) << r;
    }
}

TEST(PanicReport, ConstPanicFmtPassesItsTextAtAFixedLocation) {
    Outcome r = run("const_fmt");
    std::string err = r.r.err_clean();
    // The prefix stops after the file name, so the library's line numbers may change without
    // breaking the test.
    EXPECT_EQ(err.rfind("\nthread 'main' (" + r.get("tid") + ") panicked at zel/base/panicking.cpp:", 0), 0u) << r;
    std::string tail = ":\nconstant text\n" + NOTE;
    ASSERT_GE(err.size(), tail.size()) << r;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
    EXPECT_EQ(r.r.exit_code(), 101) << r;
}

TEST(PanicReport, ReportGoesToTheThreadsCaptureSinkWhichStaysInstalled) {
    Outcome r = run("capture");
    // Both pieces were written to one sink, so the panic report comes first and the later print
    // directly after it. Losing the sink during the report would lose the last part.
    std::string report = report_line("main", r.get("tid"), r.get("loc"), "captured") + NOTE + "printed after\n";
    // The probe replaces line breaks with bars to keep the value on one line; the expected text
    // gets the same treatment.
    for (char& c : report)
        if (c == '\n') c = '|';
    EXPECT_EQ(r.get("captured"), report) << r;
    EXPECT_EQ(r.get("caught"), "1") << r;
    EXPECT_EQ(r.r.err_clean(), "") << r;  // nothing reached standard error
    EXPECT_EQ(r.r.out, "") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

TEST(PanicAbort, NonUnwindingChecksReportAtTheCallerAndAbort) {
    // The last two texts carry numbers from the probe: alignment 8 with address 0x1003, and 0xabcd
    // shifted up by 64 bits, hence the sixteen zeros.
    const std::pair<const char*, const char*> cases[] = {
        {"null_pointer", "null pointer dereference occurred"},
        {"null_reference", "null reference produced"},
        {"misaligned", "misaligned pointer dereference: address must be a multiple of 0x8 but is 0x1003"},
        {"invalid_enum", "trying to construct an enum from an invalid value 0xabcd0000000000000000"},
    };
    for (auto [mode, text] : cases) {
        SCOPED_TRACE(mode);
        Outcome r = run(mode);
        std::string err = r.r.err_clean();
        // The report and note look like those of an ordinary panic; the added last line and the
        // abort are what tell the two kinds apart.
        std::string want = std::string(":\n") + text + "\n" + NOTE + "thread caused non-unwinding panic. aborting.\n";
        ASSERT_GE(err.size(), want.size()) << r;
        EXPECT_EQ(err.substr(err.size() - want.size()), want) << r;
        EXPECT_NE(err.find(") panicked at tests/panic/helpers/panic_probe.cpp:"), std::string::npos) << r;
        EXPECT_TRUE(aborted(r)) << r;
    }
}

TEST(PanicReport, SecondPanicWhileUnwindingSeesCountTwo) {
    Outcome r = run("count_in_drop");
    auto counts = r.all("hook_count");
    // Both hook calls must have been recorded before the elements are indexed. The count includes
    // the panic being reported, so the first one reads 1.
    ASSERT_EQ(counts.size(), 2u) << r;
    EXPECT_EQ(counts[0], "1 first");
    EXPECT_EQ(counts[1], "2 in drop");
    EXPECT_TRUE(aborted(r)) << r;
}

// The abort paths, each with its exact standard error.
TEST(PanicAbort, AbortTexts) {
    struct Case {
        const char* mode;
        // A function and not a string, because several texts contain the thread id or a location
        // known only after the run. The lambdas capture nothing, which lets them convert to this
        // pointer type.
        std::string (*expected)(const Outcome&);
    };
    const Case cases[] = {
        {"hook_panics",
         [](const Outcome& r) {
             // Element 0 belongs to the outer panic, whose text must not appear; element 1 was
             // reported inside the hook. The line has no thread header and no leading line break.
             return "panicked at " + r.all("loc").at(1) +
                    ":\nin hook\nthread panicked while processing panic. aborting.\n";
         }},
        {"nounwind",
         [](const Outcome& r) {
             return report_line("main", r.get("tid"), r.get("loc"), "cannot unwind 9") + NOTE +
                    "thread caused non-unwinding panic. aborting.\n";
         }},
        {"always_abort", [](const Outcome& r) { return "aborting due to panic at " + r.get("loc") + ":\nchild 3\n"; }},
        {"always_abort_resume", [](const Outcome&) { return std::string("aborting due to panic\n"); }},
        {"resume_in_hook",
         [](const Outcome&) { return std::string("thread panicked while processing panic. aborting.\n"); }},
        {"foreign",
         [](const Outcome&) {
             return std::string("fatal runtime error: Ovel cannot catch foreign exceptions, aborting\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome r = run(c.mode);
        // Compares the complete text, so an additional note or a second report would fail the
        // case.
        EXPECT_EQ(r.r.err_clean(), c.expected(r)) << r;
        EXPECT_TRUE(aborted(r)) << r;
        // Nothing unwound: no destructor ran and main did not go on.
        EXPECT_TRUE(r.all("dropped").empty()) << r;
        EXPECT_TRUE(r.all("returned").empty()) << r;
    }
}

TEST(PanicAbort, SetHookFromPanickingThreadPanicsInsteadOfWaiting) {
    Outcome r = run("set_hook_panicking");
    std::string err = r.r.err_clean();
    // The location is in the library because the panic comes from set_hook itself. As it happens
    // inside a running hook, the short form without the thread header is expected.
    EXPECT_EQ(err.rfind("panicked at zel/system/panicking/panicking.cpp:", 0), 0u) << r;
    std::string tail =
        ":\ncannot modify the panic hook from a panicking thread\nthread panicked while processing panic. aborting.\n";
    ASSERT_GE(err.size(), tail.size()) << r;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
    EXPECT_TRUE(aborted(r)) << r;
}

// Endings that follow a report: the report, then one runtime-abort line.
TEST(PanicAbort, RuntimeAbortsAfterReport) {
    struct Case {
        const char* mode;
        const char* message;
        const char* fatal;
    };
    // Each entry pairs the panic's own message with the reason for the abort that follows. For
    // "drop_panics" the raised payload prints nothing; the report comes from its destructor.
    const Case cases[] = {
        {"swallow", "swallowed", "Ovel panics must be rethrown"},
        {"noexcept", "through frames", "failed to initiate panic, error 3"},
        {"drop_panics", "drop of the payload", "drop of the panic payload panicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome r = run(c.mode);
        std::string err = r.r.err_clean();
        std::string tail =
            std::string(":\n") + c.message + "\n" + NOTE + "fatal runtime error: " + c.fatal + ", aborting\n";
        ASSERT_GE(err.size(), tail.size()) << r;
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r;
        // The header is compared up to "panicked at" only, leaving the location open.
        EXPECT_EQ(err.rfind("\nthread 'main' (" + r.get("tid") + ") panicked at ", 0), 0u) << r;
        EXPECT_TRUE(aborted(r)) << r;
        // Matters for "swallow": the abort must come when the handler ends, before the next
        // statement.
        EXPECT_TRUE(r.all("after_catch").empty()) << r;
    }
}

TEST(PanicUnwind, PanicsRunDestructorsOfCxxAndLibraryPersonalityFrames) {
    Outcome r = run("cxx_frames");
    // Frames are unwound from the innermost outward, so the guard of the deeper call is dropped
    // first.
    EXPECT_EQ(r.all("dropped"), (std::vector<std::string>{"inner", "outer"})) << r;
    EXPECT_EQ(r.get("caught"), "through C++") << r;
    // The digits are the three cleanup events in the order they ran, and the 1 says that the panic
    // was still caught after passing through those frames.
    EXPECT_EQ(r.get("frames"), "123 caught=1") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

TEST(PanicUnwind, ForcedUnwindRunsCleanupsAndPassesCatchSites) {
    // pthread_exit inside a catch site: the destructor runs, the catch site
    // does not return, the thread ends with its exit value.
    Outcome r = run("pthread_exit");
    EXPECT_EQ(r.all("dropped"), (std::vector<std::string>{"in_thread"})) << r;
    // This line would be written after the catch site, so its absence shows that the forced unwind
    // was not stopped there.
    EXPECT_TRUE(r.all("caught_forced").empty()) << r;
    EXPECT_EQ(r.get("joined"), "7") << r;
    EXPECT_EQ(r.get("panicking"), "0") << r;
    // A forced unwind is not a panic, so no report may be printed for it.
    EXPECT_EQ(r.r.err_clean(), "") << r;
    EXPECT_EQ(r.r.exit_code(), 0) << r;
}

TEST(PanicUnwind, MainsExitCodeIsReturned) {
    Outcome r = run("exit3");
    EXPECT_EQ(r.r.exit_code(), 3) << r;
    // Looks at err itself, where the other tests go through err_clean(): a run without a panic has
    // to leave standard error empty.
    EXPECT_EQ(r.r.err, "") << r;
}

}  // namespace
