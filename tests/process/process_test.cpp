// The program-facing process values: statuses and their forms, the exit
// code a program ends with, the captured output, the process ids.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/os/unix/process.hpp"
#include "zel/system/process/process.hpp"

using zel::process::ExitCode;
using zel::process::ExitStatus;
using zel::process::ExitStatusError;
using zel::process::Output;

namespace {

// Builds from pointer and length, so no terminator is needed and embedded zero bytes survive.
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
template <typename T> std::string display(const T& v) { return text(zel::format<"{}">(v)); }
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }

// Goes through u8 so that a char above 0x7f keeps its byte value: '\xff' becomes 255 even where
// char is signed.
zel::vec::Vec<zel::u8> bytes(const std::string& s) {
    zel::vec::Vec<zel::u8> v;
    for (char c : s) v.push(static_cast<zel::u8>(c));
    return v;
}

// The status of a forked child running f.
int status_of(void (*f)()) {
    // The child is a copy of the test process, so f has to end it, and a failed expectation inside
    // f would not reach the parent. Only the wait status carries the result back.
    pid_t pid = fork();
    if (pid == 0) {
        f();
        // Reached only if f returns; 99 then makes the caller's checks fail. _exit skips the exit
        // handlers and stdio buffers inherited from the test.
        _exit(99);
    }
    // If waitpid fails, st stays -1, which WIFEXITED rejects and which differs from 0.
    int st = -1;
    waitpid(pid, &st, 0);
    return st;
}

}  // namespace

TEST(ProcessExitStatus, FormsAndAccessorsOverTheWaitStatus) {
    // An exit code sits in bits 8 to 15, so 256 is code 1. A killing signal sits in the low seven
    // bits, with 0x80 as the core flag: 0x86 is 0x80 + 6. A low byte of 0x7f means stopped, with
    // the signal above it: 0x13 is 19. Signal 40 has no name to show.
    struct Case {
        int raw;
        const char* text;
    } cases[] = {
        {256, "exit status: 1"},
        {9, "signal: 9 (SIGKILL)"},
        {0x86, "signal: 6 (SIGABRT) (core dumped)"},
        {0x137f, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
        {0xffff, "continued (WIFCONTINUED)"},
        {40, "signal: 40"},
    };
    for (const Case& c : cases) {
        ExitStatus s = ExitStatus::from_raw(c.raw);
        EXPECT_EQ(display(s), c.text);
        EXPECT_EQ(debug(s), "ExitStatus(unix_wait_status(" + std::to_string(c.raw) + "))");
        EXPECT_EQ(s.into_raw(), c.raw);
        // No row is zero, so each one is unsuccessful and exit_ok below must return an error.
        EXPECT_EQ(s.success(), false);
        EXPECT_EQ(s.code().is_some(), WIFEXITED(c.raw));
        EXPECT_EQ(s.signal().is_some(), WIFSIGNALED(c.raw));
        // WCOREDUMP tests just the 0x80 bit, which 0xffff also has, so it counts only together
        // with WIFSIGNALED.
        EXPECT_EQ(s.core_dumped(), WIFSIGNALED(c.raw) && WCOREDUMP(c.raw));
        EXPECT_EQ(s.stopped_signal().is_some(), WIFSTOPPED(c.raw));
        EXPECT_EQ(s.continued(), WIFCONTINUED(c.raw));
        auto e = s.exit_ok();
        ASSERT_TRUE(e.is_err());
        EXPECT_EQ(display(e.error()), std::string("process exited unsuccessfully: ") + c.text);
        EXPECT_EQ(debug(e.error()), "ExitStatusError(unix_wait_status(" + std::to_string(c.raw) + "))");
        EXPECT_EQ(e.error().into_status(), s);
        EXPECT_EQ(ExitStatusError::from_raw(c.raw), e.error());
    }
    EXPECT_TRUE(ExitStatus::from_raw(0).success());
    EXPECT_TRUE(ExitStatus::from_raw(0).exit_ok().is_ok());
    EXPECT_EQ(ExitStatus::from_raw(256).code().value(), 1);
    EXPECT_EQ(ExitStatusError::from_raw(256).code_nonzero().value(), 1);
    // Death by signal leaves no exit code, so the answer is none rather than 0.
    EXPECT_FALSE(ExitStatusError::from_raw(9).code().is_some());
}

TEST(ExitCode, ConstantsFormsAndExitProcess) {
    EXPECT_EQ(ExitCode::SUCCESS.to_i32(), 0);
    EXPECT_EQ(ExitCode::FAILURE.to_i32(), 1);
    EXPECT_EQ(debug(ExitCode::FAILURE), "ExitCode(unix_exit_status(1))");
    EXPECT_EQ(debug(ExitCode::from(255)), "ExitCode(unix_exit_status(255))");
    int st = status_of([] { ExitCode::FAILURE.exit_process(); });
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 1);
    st = status_of([] { ExitCode::from(255).exit_process(); });
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 255);
    st = status_of([] { ExitCode::SUCCESS.exit_process(); });
    // Comparing the whole status with 0 checks both a normal exit and code 0.
    EXPECT_EQ(st, 0);
}

TEST(ProcessOutput, DebugShowsTextOrBytes) {
    // 0xff can't occur in UTF-8, so stderr is shown as a list of numbers, while stdout is shown as
    // escaped text.
    Output o{ExitStatus::from_raw(0), bytes("hi \"x\"\n"), bytes(std::string("\xff\x01", 2))};
    EXPECT_EQ(debug(o), "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"hi \\\"x\\\"\\n\", stderr: [255, 1] }");
    // Empty buffers count as text and print as "", not [].
    Output empty{ExitStatus::from_raw(256), bytes(""), bytes("")};
    EXPECT_EQ(debug(empty), "Output { status: ExitStatus(unix_wait_status(256)), stdout: \"\", stderr: \"\" }");
}

TEST(ProcessOutput, ExitOkKeepsOrDropsTheBuffers) {
    Output ok{ExitStatus::from_raw(0), bytes("out"), bytes("err")};
    auto r = std::move(ok).exit_ok();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().stdout_.len(), 3u);
    EXPECT_EQ(r.value().stderr_.len(), 3u);
    // 0x200 is 2 << 8, exit code 2.
    Output bad{ExitStatus::from_raw(0x200), bytes("out"), bytes("err")};
    auto e = std::move(bad).exit_ok();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().code().value(), 2);
    // Reads bad after the move on purpose: a failed exit_ok must leave the source's buffers empty.
    EXPECT_EQ(bad.stdout_.len(), 0u);
    EXPECT_EQ(bad.stderr_.len(), 0u);
}

TEST(ProcessIds, AgreeWithTheKernel) {
    EXPECT_EQ(zel::process::id(), static_cast<zel::u32>(getpid()));
    EXPECT_EQ(zel::os::unix_::process::parent_id(), static_cast<zel::u32>(getppid()));
    // And in a child: its own id, its parent the test.
    int st = status_of([] {
        // The parent has already called id() above, so an id remembered across fork would be the
        // parent's and fail here.
        bool ok = zel::process::id() == static_cast<zel::u32>(getpid()) &&
                  zel::os::unix_::process::parent_id() == static_cast<zel::u32>(getppid()) &&
                  zel::process::id() != zel::os::unix_::process::parent_id();
        _exit(ok ? 0 : 1);
    });
    EXPECT_EQ(st, 0);
}
