// The program-facing builder: output, status and spawn of real children,
// with Python's subprocess as the oracle of what the same child prints and
// how it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/process/command.hpp"
#include "zel/system/sys/pipe/unix.hpp"

namespace {

std::string text_of(const zel::io::Error& e) {
    zel::string::String s = zel::format<"{}">(e);
    return std::string(s.as_str().chars, s.as_str().len);
}
std::string text(const zel::vec::Vec<zel::u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// What Python's subprocess makes of the same command: stdout, stderr and
// the return code (negative: killed by that signal).
std::string python_run(const std::string& script) {
    std::string cmd =
        "python3 -c 'import subprocess,sys\n"
        "r = subprocess.run([\"sh\", \"-c\", sys.argv[1]], capture_output=True, stdin=subprocess.DEVNULL)\n"
        "sys.stdout.write(repr((r.stdout, r.stderr, r.returncode)))' '" +
        script + "'";
    return zel_test::capture_output(cmd);
}
std::string py_bytes(const std::string& s) {
    std::string r = "b'";
    for (unsigned char ch : s) {
        if (ch == '\n') r += "\\n";
        else if (ch == '\'') r += "\\'";
        else if (ch == '\\') r += "\\\\";
        else r += static_cast<char>(ch);
    }
    return r + "'";
}

TEST(CommandFront, OutputMatchesPythonSubprocess) {
    const char* scripts[] = {
        "echo out; echo err >&2; exit 3",
        "printf a; printf b >&2",
        "kill -TERM $$",
        "read x || echo stdin-closed",
        // More than a pipe holds on both streams at once.
        "head -c 200000 /dev/zero | tr \"\\\\0\" x; head -c 150000 /dev/zero | tr \"\\\\0\" y >&2",
    };
    for (const char* script : scripts) {
        zel::io::IoResult<zel::process::Output> o =
            zel::process::Command("sh").arg("-c").arg(zel::Str(script, strlen(script))).output();
        ASSERT_TRUE(o.is_ok()) << script;
        const zel::process::Output& out = o.value();
        int code = out.status.code().is_some() ? out.status.code().value() : -out.status.signal().value();
        std::string ours =
            "(" + py_bytes(text(out.stdout_)) + ", " + py_bytes(text(out.stderr_)) + ", " + std::to_string(code) + ")";
        std::string theirs = python_run(script);
        if (ours.size() > 400) {
            EXPECT_EQ(ours.size(), theirs.size()) << script;
            EXPECT_TRUE(ours == theirs) << script;
        } else {
            EXPECT_EQ(ours, theirs) << script;
        }
    }
}

TEST(CommandFront, StatusAndSpawn) {
    zel::io::IoResult<zel::process::ExitStatus> s =
        zel::process::Command("sh").args(zel::Str("-c"), zel::Str("exit 7")).status();
    ASSERT_TRUE(s.is_ok());
    EXPECT_FALSE(s.value().success());
    EXPECT_EQ(s.value().code().value(), 7);
    EXPECT_TRUE(zel::process::Command("true").status().value().success());

    // A child reading its stdin pipe: written, closed by wait, echoed.
    zel::process::Command cat("cat");
    cat.stdin_(zel::process::Stdio::piped()).stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> c = cat.spawn();
    ASSERT_TRUE(c.is_ok());
    zel::process::Child& child = c.value();
    EXPECT_GT(child.id(), 0u);
    ASSERT_TRUE(child.stdin_.value().write(zel::Bytes(reinterpret_cast<const zel::u8*>("ping"), 4)).is_ok());
    zel::io::IoResult<zel::process::Output> o = child.wait_with_output();
    ASSERT_TRUE(o.is_ok());
    EXPECT_EQ(text(o.value().stdout_), "ping");
    EXPECT_TRUE(o.value().status.success());

    zel::io::IoResult<zel::process::Output> missing = zel::process::Command("zel-no-such-program").output();
    if (ZEL_EMULATED) {
        // qemu-user's posix_spawn cannot report the exec failure: the child exits 127.
        ASSERT_TRUE(missing.is_ok());
        EXPECT_EQ(missing.value().status.code().value(), 127);
    } else {
        ASSERT_TRUE(missing.is_err());
        EXPECT_EQ(missing.error().kind(), zel::io::ErrorKind::NotFound);
    }
}

TEST(CommandFront, ProcessDescriptor) {
    zel::io::IoResult<zel::process::Child> plain = zel::process::Command("true").spawn();
    ASSERT_TRUE(plain.is_ok());
    zel::io::IoResult<const zel::sys::process::unix_::pidfd::PidFd*> none = plain.value().pidfd();
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(text_of(none.error()), "no pidfd was created.");
    EXPECT_EQ(none.error().kind(), zel::io::ErrorKind::Uncategorized);
    EXPECT_TRUE(plain.value().wait().value().success());

    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user passes no message with an empty data part, so no descriptor arrives";
    zel::io::IoResult<zel::process::Child> c =
        zel::process::Command("sh").arg("-c").arg("exit 4").create_pidfd(true).spawn();
    ASSERT_TRUE(c.is_ok());
    zel::io::IoResult<const zel::sys::process::unix_::pidfd::PidFd*> fd = c.value().pidfd();
    ASSERT_TRUE(fd.is_ok());
    zel::io::IoResult<zel::i32> pid = fd.value()->pid();
    ASSERT_TRUE(pid.is_ok());
    EXPECT_EQ(static_cast<zel::u32>(pid.value()), c.value().id());
    EXPECT_EQ(c.value().wait().value().code().value(), 4);
}

zel::Bytes bytes_of(const std::string& s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }

// Whether this process may change its ids and groups (root, and not in a
// user namespace that denies setgroups), tried in a child.
bool may_set_ids() {
    pid_t pid = fork();
    if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(0) == 0 ? 0 : 1);
    int st = -1;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// What the child reports about itself, set through the command extensions,
// as Python in the child prints it.
TEST(CommandFront, UnixCommandExtensionsAsTheChildSeesThem) {
    const char* script =
        "import os\n"
        "print(os.getpgid(0) == os.getpid(), os.getsid(0) == os.getpid(), sorted(os.getgroups()))";
    zel::process::Command cmd("python3");
    cmd.arg("-c").arg(zel::Str(script, strlen(script))).setsid(true);
    bool root = geteuid() == 0 && may_set_ids();
    if (root) cmd.groups({7, 3}).uid(0).gid(0);
    zel::io::IoResult<zel::process::Output> o = cmd.output();
    ASSERT_TRUE(o.is_ok()) << text_of(o.error());
    std::string out = text(o.value().stdout_);
    EXPECT_EQ(out.substr(0, 10), "True True ") << out << text(o.value().stderr_);
    if (root) {
        EXPECT_EQ(out, "True True [3, 7]\n");
    }

    zel::process::Command zero("/bin/sh");
    zero.arg0("zel-arg0").arg("-c").arg("tr '\\0' '\\n' < /proc/$$/cmdline | head -n 1");
    EXPECT_EQ(text(zero.output().value().stdout_), "zel-arg0\n");

    // A process group of its own, in this session.
    zel::process::Command pg("python3");
    pg.arg("-c").arg("import os; print(os.getpgid(0) == os.getpid(), os.getsid(0) == os.getsid(os.getppid()))");
    pg.process_group(0);
    EXPECT_EQ(text(pg.output().value().stdout_), "True True\n");

    // chroot without a working directory starts in "/" of the new root.
    if (root) {
        zel::process::Command with_dir("/bin/sh");
        with_dir.arg("-c").arg("pwd").chroot("/").current_dir("/tmp");
        EXPECT_EQ(text(with_dir.output().value().stdout_), "/tmp\n");
        zel::process::Command none("/bin/sh");
        none.arg("-c").arg("pwd").chroot("/");
        EXPECT_EQ(text(none.output().value().stdout_), "/\n");
    }
}

// A pre-exec callback is any callable: it runs in the child, its error is
// the spawn's, and its state is freed exactly once, with the command.
TEST(CommandFront, PreExecClosures) {
    auto alive = std::make_shared<int>(0);
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        zel::process::Command cmd("true");
        cmd.pre_exec([alive, w = fds[1]]() -> zel::io::IoResult<zel::Unit> {
            (void)!write(w, "pre", 3);
            return zel::io::IoResult<zel::Unit>::ok();
        });
        EXPECT_EQ(alive.use_count(), 2);
        zel::io::IoResult<zel::process::ExitStatus> s = cmd.status();
        close(fds[1]);
        char buf[8] = {};
        EXPECT_EQ(read(fds[0], buf, sizeof buf), 3);
        close(fds[0]);
        EXPECT_EQ(std::string(buf), "pre");
        ASSERT_TRUE(s.is_ok());
        EXPECT_TRUE(s.value().success());

        zel::process::Command failing("true");
        failing.pre_exec([alive]() -> zel::io::IoResult<zel::Unit> {
            return zel::io::IoResult<zel::Unit>::err(zel::io::Error::from_raw_os_error(EPERM));
        });
        zel::io::IoResult<zel::process::ExitStatus> f = failing.status();
        ASSERT_TRUE(f.is_err());
        EXPECT_EQ(f.error().raw_os_error().value_or(0), EPERM);
        EXPECT_EQ(alive.use_count(), 3);
    }
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(CommandFront, ExecFailureReturnsTheError) {
    zel::io::Error e = zel::process::Command("zel-no-such-program").exec();
    EXPECT_EQ(e.kind(), zel::io::ErrorKind::NotFound);
    zel::io::Error n = zel::process::Command("true").arg(zel::Str("a\0b", 3)).exec();
    EXPECT_EQ(text_of(n), "nul byte found in provided data");
}

// Replacing this process, in a child of the test: what ends it is the
// exec'd program.
TEST(CommandFront, ExecReplacesTheProcess) {
    pid_t pid = fork();
    if (pid == 0) {
        zel::io::Error e = zel::process::Command("sh").arg("-c").arg("exit 42").exec();
        (void)e;
        _exit(1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 42);
}

TEST(CommandFront, SignalsThroughTheChildExtension) {
    zel::io::IoResult<zel::process::Child> c = zel::process::Command("sleep").arg("30").spawn();
    ASSERT_TRUE(c.is_ok());
    ASSERT_TRUE(c.value().send_signal(SIGTERM).is_ok());
    zel::process::ExitStatus st = c.value().wait().value();
    EXPECT_EQ(st.signal().value_or(0), SIGTERM);
    // The status extension on the error form gives the same answers.
    zel::process::ExitStatusError err = st.exit_ok().error();
    EXPECT_EQ(err.signal().value_or(0), SIGTERM);
    EXPECT_EQ(err.into_raw(), st.into_raw());
    EXPECT_FALSE(err.core_dumped());
    // After the wait no signal is sent, and that is no error.
    EXPECT_TRUE(c.value().send_signal(SIGTERM).is_ok());

    // The whole group of a child that leads one: the shell and its sleep.
    zel::process::Command group("sh");
    group.arg("-c").arg("sleep 30 & wait").process_group(0).stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> g = group.spawn();
    ASSERT_TRUE(g.is_ok());
    usleep(100 * 1000);
    ASSERT_TRUE(g.value().kill_process_group().is_ok());
    EXPECT_EQ(g.value().wait().value().signal().value_or(0), SIGKILL);
    // The sleep died with the group: nothing holds the pipe open.
    zel::vec::Vec<zel::u8> rest;
    EXPECT_TRUE(g.value().stdout_.value().read_to_end(&rest).is_ok());
}

TEST(CommandFront, IntoPidFd) {
    zel::io::IoResult<zel::process::Child> plain = zel::process::Command("sh").arg("-c").arg("exit 5").spawn();
    ASSERT_TRUE(plain.is_ok());
    // Without a descriptor the child comes back, still waitable.
    zel::Result<zel::os::linux_::process::PidFd, zel::process::Child> back = std::move(plain.value()).into_pidfd();
    ASSERT_TRUE(back.is_err());
    EXPECT_EQ(back.error().wait().value().code().value_or(0), 5);

    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user passes no message with an empty data part, so no descriptor arrives";
    zel::io::IoResult<zel::process::Child> c =
        zel::process::Command("sh").arg("-c").arg("exit 6").create_pidfd(true).spawn();
    ASSERT_TRUE(c.is_ok());
    zel::u32 id = c.value().id();
    zel::Result<zel::os::linux_::process::PidFd, zel::process::Child> fd = std::move(c.value()).into_pidfd();
    ASSERT_TRUE(fd.is_ok());
    EXPECT_EQ(static_cast<zel::u32>(fd.value().pid().value()), id);
    EXPECT_EQ(fd.value().wait().value().code().value_or(0), 6);
    // Converted to an OwnedFd and back: one descriptor throughout.
    zel::i32 raw = fd.value().as_raw_fd();
    zel::os::fd::owned::OwnedFd owned = zel::os::fd::owned::OwnedFd::from(std::move(fd.value()));
    EXPECT_EQ(owned.as_raw_fd(), raw);
    zel::os::linux_::process::PidFd again = owned.into<zel::os::linux_::process::PidFd>();
    EXPECT_EQ(again.as_raw_fd(), raw);
}

// Descriptor holders as a child's streams: a pipeline from one child's
// stdout to another's stdin, a file as stdin, an anonymous pipe as stdout.
TEST(CommandFront, StreamsFromDescriptorHolders) {
    zel::process::Command first("printf");
    first.arg("hello pipe").stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> a = first.spawn();
    ASSERT_TRUE(a.is_ok());
    zel::process::Command second("tr");
    second.arg("a-z").arg("A-Z").stdin_(zel::process::Stdio::from(std::move(a.value().stdout_.value())));
    a.value().stdout_ = zel::None;
    zel::io::IoResult<zel::process::Output> b = second.output();
    ASSERT_TRUE(b.is_ok());
    EXPECT_EQ(text(b.value().stdout_), "HELLO PIPE");
    EXPECT_TRUE(a.value().wait().value().success());

    char path[] = "/tmp/zel-stdin-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "from a file", 11), 11);
    lseek(fd, 0, SEEK_SET);
    unlink(path);
    zel::process::Command cat("cat");
    cat.stdin_(zel::process::Stdio::from(zel::os::fd::owned::OwnedFd::from_raw_fd(fd)));
    EXPECT_EQ(text(cat.output().value().stdout_), "from a file");

    zel::io::IoResult<zel::io::pipe::PipePair> p = zel::io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    zel::process::Command echo("echo");
    echo.arg("through a pipe").stdout_(zel::process::Stdio::from(std::move(p.value().writer)));
    ASSERT_TRUE(echo.status().value().success());
    zel::vec::Vec<zel::u8> got;
    // Once the command is gone no write end is left: the end of file.
    { zel::process::Command gone = std::move(echo); }
    ASSERT_TRUE(p.value().reader.read_to_end(&got).is_ok());
    EXPECT_EQ(text(got), "through a pipe\n");
}

TEST(CommandFront, ChildDebugShowsTheStreamsHeld) {
    zel::process::Command cmd("cat");
    cmd.stdin_(zel::process::Stdio::piped()).stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> c = cmd.spawn();
    ASSERT_TRUE(c.is_ok());
    zel::process::Child& child = c.value();
    std::string want = "Child { pid: " + std::to_string(child.id()) +
                       ", stdin: Some(ChildStdin { fd: " + std::to_string(child.stdin_.value().as_raw_fd()) +
                       " }), stdout: Some(ChildOutput { fd: " + std::to_string(child.stdout_.value().as_raw_fd()) +
                       " }), stderr: None }";
    zel::string::String d = zel::format<"{:?}">(child);
    EXPECT_EQ(std::string(d.as_str().chars, d.as_str().len), want);
    EXPECT_TRUE(child.wait().value().success());
}

// A child that closes its stdout at once and stops reading its stdin after
// ten bytes: the parent reads the end of file, its writes end in
// BrokenPipe (SIGPIPE ignored, as the runtime sets it), and the child's
// status is its own.
TEST(CommandFront, ChildClosingItsStreamsEarly) {
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
    zel::process::Command cmd("sh");
    cmd.arg("-c").arg("exec 1>&-; head -c 10 >/dev/null; exit 3");
    cmd.stdin_(zel::process::Stdio::piped()).stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> c = cmd.spawn();
    ASSERT_TRUE(c.is_ok());
    zel::process::Child& child = c.value();
    zel::vec::Vec<zel::u8> out;
    ASSERT_TRUE(child.stdout_.value().read_to_end(&out).is_ok());
    EXPECT_EQ(out.len(), 0u);
    std::string chunk(65536, 'x');
    zel::io::IoResult<zel::usize> w = zel::io::IoResult<zel::usize>::ok(0);
    for (int i = 0; i < 1000 && w.is_ok(); ++i) w = child.stdin_.value().write(bytes_of(chunk));
    ASSERT_TRUE(w.is_err());
    EXPECT_EQ(w.error().kind(), zel::io::ErrorKind::BrokenPipe);
    EXPECT_EQ(child.wait().value().code().value_or(-1), 3);
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
