// The environment lock around children, and replacing the current process:
// a forked child never waits on the lock as parent threads left it, a
// failed exec leaves the environment as it was, and a successful one runs
// the program with the command's environment.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/child.hpp"
#include "zel/system/sys/process/unix/common.hpp"

namespace c = zel::sys::process::unix_::common;
using zel::Bytes;

namespace {

Bytes bytes(const char* s) { return Bytes(reinterpret_cast<const zel::u8*>(s), strlen(s)); }
c::OsStr os(const char* s) { return c::OsStr(bytes(s)); }

// In the child: an alarm turns a wait that never ends into a visible
// SIGALRM, then the environment is changed through the library's lock.
zel::io::RawIoResult<zel::Unit> set_through_the_lock(void*) {
    alarm(10);
    return zel::sys::env::unix_::setenv(bytes("ZEL_HOOK_SET"), bytes("yes"));
}

// Another thread changes the environment all the time, so forks happen
// while writers wait on the lock; the children's callbacks take the lock
// for writing and must never block on the parent's state.
TEST(CommandExec, ForkedChildNeverWaitsOnTheParentsLock) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            zel::io::IoResult<zel::Unit> r = zel::sys::env::unix_::setenv(bytes("ZEL_CHURN"), bytes(i % 2 ? "a" : "b"));
            (void)r.value();
        }
    });
    const int runs = ZEL_EMULATED ? 20 : 200;
    int good = 0;
    for (int i = 0; i < runs; ++i) {
        c::Command cmd(os("/bin/sh"));
        cmd.arg(os("-c"));
        cmd.arg(os("test \"$ZEL_HOOK_SET\" = yes"));
        cmd.pre_exec(c::PreExec{&set_through_the_lock, nullptr, nullptr});
        c::Stdio dflt = c::Stdio::inherit();
        c::Command::Spawned child;
        zel::io::IoResult<zel::Unit> r = cmd.spawn(&dflt, true, &child);
        ASSERT_TRUE(r.is_ok());
        int status;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "child " << i << " died of signal " << WTERMSIG(status);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++good;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(good, runs);
    EXPECT_EQ(getenv("ZEL_HOOK_SET"), nullptr) << "the callbacks ran in the children only";
}

// A failed exec returns its error and puts the old environment back.
TEST(CommandExec, FailedExecRestoresTheEnvironment) {
    c::Command cmd(os("zel-no-such-program-to-exec"));
    cmd.env_mut().set(os("ZEL_EXEC_ONLY"), os("1"));
    c::Stdio dflt = c::Stdio::inherit();
    zel::io::Error e = zel::io::Error::from_raw(cmd.exec(&dflt));
    EXPECT_EQ(e.raw_os_error().value(), ENOENT);
    EXPECT_EQ(getenv("ZEL_EXEC_ONLY"), nullptr);
    signal(SIGPIPE, SIG_IGN);  // exec reset it, as it does for a child

    c::Command nul(os("/bin/true"));
    nul.arg(c::OsStr(Bytes(reinterpret_cast<const zel::u8*>("a\0b"), 3)));
    zel::io::Error n = zel::io::Error::from_raw(nul.exec(&dflt));
    EXPECT_EQ(n.kind(), zel::io::ErrorKind::InvalidInput);
}

// exec in a child of this test: the program replaces it with the
// command's environment and arguments.
TEST(CommandExec, ExecReplacesTheProcess) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    zel_test::ChildResult r = zel_test::run_child({self, "--gtest_filter=CommandExecProbe.Exec"}, {}, {"ZEL_EXEC_PROBE=1"});
    // gtest's own lines come first; the shell's line is the last one.
    ASSERT_GE(r.out.size(), 17u) << r.out << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 17), "replaced: 42 arg\n") << r.out << r.err;
    EXPECT_EQ(r.exit_code(), 0);
}

TEST(CommandExecProbe, Exec) {
    if (!getenv("ZEL_EXEC_PROBE")) GTEST_SKIP() << "runs only as the child of ExecReplacesTheProcess";
    c::Command cmd(os("/bin/sh"));
    cmd.arg(os("-c"));
    cmd.arg(os("echo replaced: $ZEL_EXEC_VALUE $1"));
    cmd.arg(os("sh"));
    cmd.arg(os("arg"));
    cmd.env_mut().set(os("ZEL_EXEC_VALUE"), os("42"));
    c::Stdio dflt = c::Stdio::inherit();
    zel::io::Error e = zel::io::Error::from_raw(cmd.exec(&dflt));
    FAIL() << "exec returned " << (e.raw_os_error().is_some() ? e.raw_os_error().value() : -1);
}

}  // namespace
