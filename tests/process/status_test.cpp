// Wait statuses and waiting: the classification and texts of every 16-bit
// status against Python's os.W* functions and signal names, and real
// children waited for, polled and signalled through their pid and through
// a process descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/sys/process/unix/unix.hpp"

using zel::sys::process::unix_::pidfd::PidFd;
using zel::sys::process::unix_::unix_::ExitStatus;
using zel::sys::process::unix_::unix_::ExitStatusError;
using zel::sys::process::unix_::unix_::Process;

namespace {

std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
template <typename T> std::string display(const T& v) { return text(zel::format<"{}">(v)); }
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }

std::string panic_of(const std::function<void()>& f) {
    auto r = zel::catch_unwind(f);
    if (!r.is_err()) return "<no panic>";
    zel::Str t = r.error().text();
    return std::string(t.chars, t.len);
}

template <typename T> int os_code(const zel::io::IoResult<T>& r) {
    return r.is_ok() ? 0 : r.error().raw_os_error().value_or(-1);
}
// The raw results of the exported calls, through the owning form.
template <typename T> int os_code(const zel::Result<T, zel::io::RawError>& raw) {
    zel::io::IoResult<T> r = zel::Result<T, zel::io::RawError>(raw);
    return os_code(r);
}

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A child running body, then _exit(its answer).
pid_t fork_child(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// Ends a child that a failed assertion would leave running (it would hold
// the test's output open); disarmed once the child is reaped.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The two ways a Process knows its child.
enum class Road { Pid, PidFd };
const char* road_name(Road r) { return r == Road::Pid ? "pid" : "pidfd"; }
Process make_process(pid_t pid, Road road) {
    if (road == Road::Pid) return Process(pid, -1);
    int fd = pidfd_open(pid);
    EXPECT_GE(fd, 0) << "pidfd_open: " << errno;
    return Process(pid, fd);
}

class Waiting : public ::testing::TestWithParam<Road> {};
INSTANTIATE_TEST_SUITE_P(Roads, Waiting, ::testing::Values(Road::Pid, Road::PidFd),
                         [](const auto& i) { return std::string(road_name(i.param)); });

}  // namespace

// ------------------------------------------------------------ the encoding

TEST(ExitStatus, EveryStatusClassifiedAndShownAsPythonDoes) {
    std::ifstream in(ZEL_WAIT_STATUSES);
    ASSERT_TRUE(in.good()) << ZEL_WAIT_STATUSES;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        int raw, exited, code, signaled, term, core, stopped, stop, cont;
        f >> raw >> exited >> code >> signaled >> term >> core >> stopped >> stop >> cont;
        f.get();
        std::string want;
        std::getline(f, want);
        ExitStatus s = ExitStatus::from_raw(raw);
        SCOPED_TRACE(raw);
        EXPECT_EQ(s.into_raw(), raw);
        EXPECT_EQ(s.exited(), exited != 0);
        EXPECT_EQ(s.success(), raw == 0);
        EXPECT_EQ(s.code().is_some(), exited != 0);
        if (exited) {
            EXPECT_EQ(s.code().value(), code);
        }
        EXPECT_EQ(s.signal().is_some(), signaled != 0);
        if (signaled) {
            EXPECT_EQ(s.signal().value(), term);
        }
        EXPECT_EQ(s.core_dumped(), signaled && core);
        EXPECT_EQ(s.stopped_signal().is_some(), stopped != 0);
        if (stopped) {
            EXPECT_EQ(s.stopped_signal().value(), stop);
        }
        EXPECT_EQ(s.continued(), cont != 0);
        EXPECT_EQ(display(s), want);
        EXPECT_EQ(debug(s), "unix_wait_status(" + std::to_string(raw) + ")");
        if (raw != 0) {
            ExitStatusError e = ExitStatusError::from_raw(raw);
            EXPECT_EQ(display(e), "process exited unsuccessfully: " + want);
            EXPECT_EQ(debug(e), "unix_wait_status(" + std::to_string(raw) + ")");
            if (exited && code != 0) {
                EXPECT_EQ(e.code().value(), code);
            }
            if (!exited) {
                EXPECT_FALSE(e.code().is_some());
            }
            if (exited && code == 0) {
                // (0x80: the core bit alone) non-zero, but no non-zero code.
                EXPECT_EQ(panic_of([&] { (void)e.code_nonzero(); }), "called `Result::unwrap()` on an `Err` value");
            } else {
                EXPECT_EQ(e.code_nonzero().is_some(), e.code().is_some());
            }
            EXPECT_TRUE(s.exit_ok().is_err());
            EXPECT_EQ(s.exit_ok().error().into_raw(), raw);
        } else {
            EXPECT_TRUE(s.exit_ok().is_ok());
        }
        ++rows;
    }
    EXPECT_EQ(rows, 0x10000);
}

// Beyond 16 bits: the classification still reads the low bits only.
TEST(ExitStatus, StatusesOutsideSixteenBits) {
    EXPECT_EQ(display(ExitStatus::from_raw(0x1ff)), "unrecognised wait status: 511 0x1ff");
    EXPECT_EQ(display(ExitStatus::from_raw(-1)), "unrecognised wait status: -1 0xffffffff");
    EXPECT_EQ(display(ExitStatus::from_raw(0x10000)), "exit status: 0");
    EXPECT_FALSE(ExitStatus::from_raw(0x10000).success());
}

TEST(ExitStatusError, ZeroAndZeroCodeArePanics) {
    EXPECT_EQ(panic_of([] { (void)ExitStatusError::from_raw(0); }),
              "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
    // Non-zero, yet exited with code 0: the code cannot be a non-zero one.
    EXPECT_EQ(panic_of([] { (void)ExitStatusError::from_raw(0x10000).code(); }),
              "called `Result::unwrap()` on an `Err` value");
}

// ---------------------------------------------------------- real children

TEST_P(Waiting, ExitCodesAndTheRememberedStatus) {
    for (int code : {0, 1, 42, 255}) {
        Process p = make_process(fork_child([code] { return code; }), GetParam());
        auto r = p.wait();
        ASSERT_TRUE(r.is_ok()) << code << " " << os_code(r);
        EXPECT_EQ(r.value().code().value(), code);
        EXPECT_EQ(r.value().into_raw(), code << 8);
        // The child is gone; a second wait answers from memory.
        auto again = p.wait();
        ASSERT_TRUE(again.is_ok()) << os_code(again);
        EXPECT_EQ(again.value(), r.value());
        auto t = p.try_wait();
        ASSERT_TRUE(t.is_ok());
        EXPECT_EQ(t.value().value(), r.value());
    }
}

TEST_P(Waiting, KilledBySignals) {
    for (int sig : {SIGKILL, SIGTERM, SIGUSR1}) {
        Process p = make_process(fork_child([] {
                                     for (;;) pause();
                                     return 0;
                                 }),
                                 GetParam());
        Reaper guard{p.id()};
        ASSERT_TRUE(p.send_signal(sig).is_ok());
        auto r = p.wait();
        guard.pid = 0;
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value().signal().value(), sig);
        EXPECT_FALSE(r.value().core_dumped());
        EXPECT_EQ(display(r.value()), "signal: " + std::to_string(sig) + " (" +
                                          (sig == SIGKILL   ? "SIGKILL"
                                           : sig == SIGTERM ? "SIGTERM"
                                                            : "SIGUSR1") +
                                          ")");
    }
    Process p = make_process(fork_child([] {
                                 for (;;) pause();
                                 return 0;
                             }),
                             GetParam());
    Reaper guard{p.id()};
    ASSERT_TRUE(p.kill().is_ok());
    EXPECT_EQ(p.wait().value().signal().value(), SIGKILL);
    guard.pid = 0;
}

TEST_P(Waiting, ProcessGroupSignal) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Process p = make_process(fork_child([&] {
                                 setpgid(0, 0);
                                 close(ready[0]);
                                 close(ready[1]);
                                 for (;;) pause();
                                 return 0;
                             }),
                             GetParam());
    Reaper guard{p.id()};
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 0);  // the child has its own group now
    close(ready[0]);
    auto s = p.send_process_group_signal(SIGTERM);
    if (GetParam() == Road::PidFd && s.is_err() && os_code(s) == EINVAL) {
        GTEST_SKIP() << "the kernel has no PIDFD_SIGNAL_PROCESS_GROUP";
    }
    ASSERT_TRUE(s.is_ok()) << os_code(s);
    EXPECT_EQ(p.wait().value().signal().value(), SIGTERM);
    guard.pid = 0;
}

TEST_P(Waiting, CoreDump) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user writes its own core files; the limit stays 0 under emulation";
    Process p = make_process(fork_child([] {
                                 struct rlimit rl;
                                 getrlimit(RLIMIT_CORE, &rl);
                                 rl.rlim_cur = rl.rlim_max;
                                 setrlimit(RLIMIT_CORE, &rl);
                                 const char* tmp = getenv("TMPDIR");
                                 if (chdir(tmp && *tmp ? tmp : "/tmp") != 0) return 3;
                                 signal(SIGQUIT, SIG_DFL);
                                 raise(SIGQUIT);
                                 return 4;
                             }),
                             GetParam());
    auto r = p.wait();
    ASSERT_TRUE(r.is_ok());
    ASSERT_EQ(r.value().signal().value(), SIGQUIT);
    if (!r.value().core_dumped()) GTEST_SKIP() << "no core dump here (core limit or core_pattern)";
    EXPECT_EQ(r.value().into_raw(), SIGQUIT | 0x80);
    EXPECT_EQ(display(r.value()), "signal: 3 (SIGQUIT) (core dumped)");
}

TEST_P(Waiting, TryWaitOnARunningChildRemembersNothing) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    Process p = make_process(fork_child([&] {
                                 close(gate[1]);
                                 char c;
                                 return read(gate[0], &c, 1) == 0 ? 7 : 8;
                             }),
                             GetParam());
    close(gate[0]);
    for (int i = 0; i < 3; ++i) {
        auto t = p.try_wait();
        ASSERT_TRUE(t.is_ok()) << os_code(t);
        EXPECT_FALSE(t.value().is_some());
        EXPECT_FALSE(p.status().is_some());
    }
    close(gate[1]);
    auto r = p.wait();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().code().value(), 7);
    EXPECT_EQ(p.status().value(), r.value());
}

// Once reaped, signals are answered without a system call: the pid may be
// another process's by now. A seccomp filter in a forked checker makes
// kill, killpg and pidfd_send_signal fail with ENOTSUP, so a call would
// show.
TEST_P(Waiting, SignalsAfterWaitMakeNoSystemCall) {
    Road road = GetParam();
    pid_t checker = fork_child([road] {
        Process reaped = make_process(fork_child([] { return 0; }), road);
        if (reaped.wait().is_err()) return 10;
        // The live one ends when the checker does: its gate closes then
        // (signals are blocked by the filter).
        int gate[2];
        if (pipe(gate) != 0) return 15;
        Process live = make_process(fork_child([&] {
                                        close(gate[1]);
                                        char c;
                                        return static_cast<int>(read(gate[0], &c, 1));
                                    }),
                                    road);
        close(gate[0]);
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTSUP),
        };
        struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
            return 20;
        }
        // The filter works: the live child cannot be signalled.
        auto l = live.kill();
        if (os_code(l) != ENOTSUP) return 11;
        if (reaped.kill().is_err()) return 12;
        if (reaped.send_signal(SIGTERM).is_err()) return 13;
        if (reaped.send_process_group_signal(SIGTERM).is_err()) return 14;
        return 0;
    });
    int st = 0;
    ASSERT_EQ(waitpid(checker, &st, 0), checker);
    ASSERT_TRUE(WIFEXITED(st)) << st;
    if (WEXITSTATUS(st) == 20) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

// ------------------------------------------------- the process descriptor

TEST(PidFd, PidOfChildAndSelf) {
    pid_t child = fork_child([] {
        pause();
        return 0;
    });
    Reaper guard{child};
    PidFd c = PidFd::from_raw_fd(pidfd_open(child));
    auto pid = c.pid();
    if (ZEL_EMULATED && pid.is_err())
        GTEST_SKIP() << "qemu-user does not pass PIDFD_GET_INFO on (error " << os_code(pid) << ")";
    ASSERT_TRUE(pid.is_ok()) << os_code(pid);
    EXPECT_EQ(pid.value(), child);
    ASSERT_TRUE(c.kill().is_ok());
    auto w = c.wait();
    ASSERT_TRUE(w.is_ok());
    guard.pid = 0;
    EXPECT_EQ(w.value().signal().value(), SIGKILL);

    PidFd self = PidFd::from_raw_fd(pidfd_open(getpid()));
    EXPECT_EQ(self.pid().value(), getpid());
    // A reaped child's descriptor has no pid any more.
    EXPECT_EQ(os_code(c.pid()), ESRCH);
}

// Stops and continuations are reported with WUNTRACED and WCONTINUED.
TEST(PidFd, StoppedAndContinued) {
    // The child waits for the end of a pipe before it exits: a child that
    // has already exited has no continued event left to report (the wait
    // for one alone would fail with ECHILD).
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    pid_t child = fork_child([&] {
        close(hold[1]);
        raise(SIGSTOP);
        char c;
        while (read(hold[0], &c, 1) < 0 && errno == EINTR) {}
        return 5;
    });
    close(hold[0]);
    Reaper guard{child};
    PidFd fd = PidFd::from_raw_fd(pidfd_open(child));
    auto s = fd.waitid(PidFd::WUNTRACED_);
    ASSERT_TRUE(s.is_ok()) << os_code(s);
    ASSERT_TRUE(s.value().is_some());
    EXPECT_EQ(s.value().value().stopped_signal().value(), SIGSTOP);
    EXPECT_EQ(display(s.value().value()), "stopped (not terminated) by signal: 19 (SIGSTOP)");
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    auto c = fd.waitid(PidFd::WCONTINUED_);
    ASSERT_TRUE(c.is_ok()) << os_code(c);
    ASSERT_TRUE(c.value().is_some());
    EXPECT_TRUE(c.value().value().continued());
    EXPECT_EQ(c.value().value().into_raw(), 0xffff);
    close(hold[1]);
    auto e = fd.wait();
    ASSERT_TRUE(e.is_ok());
    guard.pid = 0;
    EXPECT_EQ(e.value().code().value(), 5);
}

// Reaped by someone else: the descriptor's exit information answers when
// the kernel keeps it, else the wait fails with ECHILD; never another
// status.
TEST(PidFd, ChildReapedElsewhere) {
    pid_t child = fork_child([] { return 7; });
    Process p(child, pidfd_open(child));
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    auto r = p.wait();
    if (r.is_ok()) {
        EXPECT_EQ(r.value().into_raw(), st);
        EXPECT_EQ(r.value().code().value(), 7);
    } else {
        EXPECT_EQ(os_code(r), ECHILD);
    }
}

// A live process that is not our child has no exit information: ECHILD,
// never "exit status: 0".
TEST(PidFd, LiveNonChildIsNeverExitZero) {
    Process self(getpid(), pidfd_open(getpid()));
    auto r = self.wait();
    ASSERT_TRUE(r.is_err()) << display(r.value());
    EXPECT_EQ(os_code(r), ECHILD);
    auto t = self.try_wait();
    ASSERT_TRUE(t.is_err());
    EXPECT_EQ(os_code(t), ECHILD);
    EXPECT_FALSE(self.status().is_some());
}

TEST(Process, WaitErrorsAreReturned) {
    // No such child: waitpid's ECHILD.
    pid_t child = fork_child([] { return 0; });
    int st;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    Process gone(child, -1);
    EXPECT_EQ(os_code(gone.wait()), ECHILD);
    EXPECT_EQ(os_code(gone.try_wait()), ECHILD);
    // The descriptor can be taken: the process then waits through the pid.
    pid_t c2 = fork_child([] { return 3; });
    Process p(c2, pidfd_open(c2));
    ASSERT_TRUE(p.pidfd().is_some());
    auto fd = p.take_pidfd();
    ASSERT_TRUE(fd.is_some());
    EXPECT_FALSE(p.pidfd().is_some());
    EXPECT_EQ(p.wait().value().code().value(), 3);
}
