// Faults while starting a child that no ordinary run produces: the socket
// pair to the forked child failing or answering short, the child unable to
// hand over its process descriptor (strace injects the errors into this
// program run as a probe; under qemu-user into the emulator's calls, which
// carry the guest's), and the process limit reached on both roads.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/process/command.hpp"

namespace {

std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.as_str().len); }

// readlink writes no terminating zero, so the string is built from the returned length. A failed
// call gives an empty string.
std::string self_exe() {
    char buf[4096] = {};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, n) : std::string();
}

// This program as the probe, under strace injecting one fault.
zel_test::ChildResult probe_under_strace(const std::string& fault, const std::string& inject) {
    // strace writes its own log to this file (-o), which leaves the probe's stdout and stderr
    // alone in r.out and r.err. With -f it also follows forked children, which the pidfd case
    // needs because its failing sendmsg is made in the child. strace ends with the exit status of
    // the program it traces, so exit_code() below is the probe's.
    std::string trace = zel_test::unique_temp_file("fault");
    zel_test::ChildResult r = zel_test::run_child(
        {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", inject, self_exe(), "--gtest_filter=CommandFaultProbe.Run"},
        {}, {"ZEL_FAULT=" + fault});
    unlink(trace.c_str());
    return r;
}

// The io::Error debug form of an errno, as the library writes it, with
// glibc's text for the number.
std::string os_debug(int code, const char* kind) {
    // For EIO with kind InputOutputError this gives: Os { code: 5, kind: InputOutputError,
    // message: "Input/output error" }.
    return "Os { code: " + std::to_string(code) + ", kind: " + kind + ", message: \"" + strerror(code) + "\" }";
}

// A command with a pre-exec callback has code to run between fork and exec, which posix_spawn
// cannot do, so the callback forces the fork road even though it does nothing. Without it the
// injected socket calls would not be reached.
zel::process::Command forked(const char* program) {
    zel::process::Command cmd(zel::Str(program, strlen(program)));
    cmd.pre_exec([] { return zel::io::IoResult<zel::Unit>::ok(); });
    return cmd;
}

// An injected retval makes strace skip the real call: the parent is told that 3 bytes arrived
// though none were read, and the second case makes the same call fail with EIO.
TEST(CommandFaults, BrokenReportFromTheForkedChildPanicsAfterReapingIt) {
    struct Case {
        const char* inject;
        std::string panic;
    } cases[] = {
        {"inject=recvfrom:retval=3", "short read on the CLOEXEC pipe"},
        {"inject=recvfrom:error=EIO", "the CLOEXEC pipe failed: " + os_debug(EIO, "InputOutputError")},
    };
    for (const Case& c : cases) {
        zel_test::ChildResult r = probe_under_strace("report", c.inject);
        ASSERT_EQ(r.exit_code(), 0) << c.inject << "\n" << r.out << r.err;
        // Both lines are matched as one string, so the panic text must end exactly there and the
        // child must already be reaped when the panic has been caught.
        EXPECT_NE(r.out.find("panic: " + c.panic + "\nchildren left: none\n"), std::string::npos) << c.inject << "\n"
                                                                                                  << r.out;
    }
}

TEST(CommandFaults, ChildThatCannotHandOverItsDescriptorAborts) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user sends no message with an empty data part: no sendmsg to fail";
    zel_test::ChildResult r = probe_under_strace("pidfd", "inject=sendmsg:error=EPIPE");
    ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
    EXPECT_NE(r.err.find("fatal runtime error: failed to communicate with parent process. Err(" +
                         os_debug(EPIPE, "BrokenPipe") + "), aborting\n"),
              std::string::npos)
        << r.err;
    // The abort happens in the child, so the parent still gets an ordinary status, and that status
    // carries signal 6 (SIGABRT).
    EXPECT_NE(r.out.find("child signal: 6\n"), std::string::npos) << r.out;
}

// RLIMIT_NPROC does not hold for a privileged root: the probe becomes
// nobody first.
TEST(CommandFaults, ProcessLimitOnBothRoads) {
    // Run in a separate process because the probe gives up root and lowers its hard process limit,
    // neither of which it could undo for later tests.
    zel_test::ChildResult r =
        zel_test::run_child({self_exe(), "--gtest_filter=CommandFaultProbe.Run"}, {}, {"ZEL_FAULT=nproc"});
    ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
    if (r.out.find("still root\n") != std::string::npos)
        GTEST_SKIP() << "the limit never holds for root, and this user namespace maps no other user";
    std::string eagain = std::string(strerror(EAGAIN)) + " (os error " + std::to_string(EAGAIN) + ")\n";
    EXPECT_NE(r.out.find("spawn road: " + eagain), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fork road: " + eagain), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("children left: none\n"), std::string::npos) << r.out;
}

// With WNOHANG a running child gives 0 and an ended one gives its pid; -1 with ECHILD is the one
// answer that proves there is no child at all.
const char* children_left() {
    int st;
    return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD ? "none" : "some";
}

TEST(CommandFaultProbe, Run) {
    const char* fault = getenv("ZEL_FAULT");
    if (fault == nullptr) GTEST_SKIP() << "runs only under the CommandFaults tests";
    std::string f = fault;
    if (f == "report") {
        auto r = zel::catch_unwind([] { (void)forked("true").status(); });
        zel::Str t = r.is_err() ? r.error().text() : zel::Str("<no panic>");
        printf("panic: %.*s\nchildren left: %s\n", static_cast<int>(t.len), t.chars, children_left());
    } else if (f == "pidfd") {
        zel::process::Command cmd = forked("true");
        cmd.create_pidfd(true);
        zel::io::IoResult<zel::process::ExitStatus> s = cmd.status();
        // A child that exits normally prints signal 0, which cannot match the 6 the test looks
        // for.
        if (s.is_ok()) printf("child signal: %d\n", s.value().signal().value_or(0));
        else printf("error: %s\n", text(zel::format<"{}">(s.error())).c_str());
    } else if (f == "nproc") {
        // The group has to change first: after setuid the process has no right left to call
        // setgid. If setgid fails, setuid is not tried and the check below reports "still root".
        if (geteuid() == 0 && setgid(65534) == 0) {
            ASSERT_EQ(setuid(65534), 0);
        }
        if (geteuid() == 0) {
            printf("still root\n");
            return;
        }
        // Soft and hard limit are both 0, so any further process for this user is refused with
        // EAGAIN.
        rlimit none{0, 0};
        ASSERT_EQ(setrlimit(RLIMIT_NPROC, &none), 0);
        // The callback is the only thing that selects the road; the program is the same absolute
        // path on both.
        for (bool fork_road : {false, true}) {
            zel::process::Command cmd = fork_road ? forked("/bin/true") : zel::process::Command("/bin/true");
            zel::io::IoResult<zel::process::ExitStatus> s = cmd.status();
            std::string what = s.is_ok() ? "started" : text(zel::format<"{}">(s.error()));
            printf("%s road: %s\n", fork_road ? "fork" : "spawn", what.c_str());
        }
        printf("children left: %s\n", children_left());
    }
    fflush(stdout);
}

}  // namespace
