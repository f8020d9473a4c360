// Starting children through the command model: arguments and environment
// as Python and env(1) see them, the exec-failure report of the fork road,
// the child's signal state and ids from /proc and Python, descriptors the
// child sees, and which road ran as strace sees it (this program traced
// running one case).
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/sys/process/unix/common.hpp"

namespace c = zel::sys::process::unix_::common;
using zel::Bytes;

namespace {

Bytes bytes(const std::string& s) { return Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }
c::OsStr os(const std::string& s) { return c::OsStr(bytes(s)); }
std::string str(zel::string::String s) { return std::string(s.as_str().chars, s.as_str().len); }

struct Ran {
    bool spawned = false;
    zel::io::Error error = zel::io::Error::from_raw(0);
    int status = -1;
    std::string out, err;
    int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    std::string error_text() const { return str(zel::format<"{}">(error)); }
    zel::io::ErrorKind kind() const { return error.kind(); }
};

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return s;
        s.append(buf, n);
    }
}

// Spawns with stdout piped, reads it to the end and reaps the child.
Ran run(c::Command& cmd) {
    Ran r;
    cmd.stdout_(c::Stdio::make_pipe());
    c::Stdio dflt = c::Stdio::inherit();
    c::Command::Spawned child;
    zel::io::IoResult<zel::Unit> res = cmd.spawn(&dflt, true, &child);
    if (res.is_err()) {
        r.error = std::move(res.error());
        return r;
    }
    r.spawned = true;
    if (child.pipes.stdout_.is_some()) r.out = read_all(child.pipes.stdout_.value().as_raw_fd());
    if (child.pipes.stderr_.is_some()) r.err = read_all(child.pipes.stderr_.value().as_raw_fd());
    waitpid(child.pid, &r.status, 0);
    if (child.pidfd >= 0) close(child.pidfd);
    return r;
}

zel::io::RawIoResult<zel::Unit> ok_hook(void*) { return zel::io::IoResult<zel::Unit>::ok(); }
// Forces the fork road without changing anything else.
void force_fork(c::Command& cmd) { cmd.pre_exec(c::PreExec{&ok_hook, nullptr, nullptr}); }

const char* PY_ARGV =
    "import sys,os\n"
    "sys.stdout.buffer.write(b'\\0'.join(os.fsencode(a) for a in sys.argv[1:]))";

TEST(CommandSpawn, ArgumentsReachTheChildOnBothRoads) {
    const std::vector<std::string> args = {"plain", "", "with space", "quote\"'", std::string("\xff\xfe"), "-c", "ü"};
    for (bool fork_road : {false, true}) {
        c::Command cmd(os("python3"));
        cmd.arg(os("-c"));
        cmd.arg(os(PY_ARGV));
        for (const std::string& a : args) cmd.arg(os(a));
        if (fork_road) force_fork(cmd);
        Ran r = run(cmd);
        ASSERT_TRUE(r.spawned) << r.error_text();
        EXPECT_EQ(r.exit_code(), 0);
        std::string want;
        for (size_t i = 0; i < args.size(); ++i) want += (i ? std::string(1, '\0') : "") + args[i];
        EXPECT_EQ(r.out, want) << "fork road " << fork_road;
    }
}

TEST(CommandSpawn, ArgumentZeroIsWhatTheChildSees) {
    for (bool fork_road : {false, true}) {
        c::Command cmd(os("/bin/sh"));
        cmd.set_arg_0(os("zel-zero"));
        cmd.arg(os("-c"));
        cmd.arg(os("tr '\\0' '\\n' < /proc/$$/cmdline | head -n 1"));
        if (fork_road) force_fork(cmd);
        Ran r = run(cmd);
        ASSERT_TRUE(r.spawned) << r.error_text();
        EXPECT_EQ(r.out, "zel-zero\n") << "fork road " << fork_road;
    }
}

std::map<std::string, std::string> parse_env0(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string e; std::getline(in, e, '\0');) {
        size_t eq = e.find('=');
        m[e.substr(0, eq)] = e.substr(eq + 1);
    }
    return m;
}

std::map<std::string, std::string> resolved(const c::Command& cmd) {
    std::map<std::string, std::string> m;
    c::CommandEnv::Map r = cmd.get_resolved_envs();
    auto it = r.iter();
    while (auto kv = it.next()) {
        Bytes k = kv.value().first->as_bytes(), v = kv.value().second->value().as_bytes();
        m[std::string(reinterpret_cast<const char*>(k.ptr), k.len)] = std::string(reinterpret_cast<const char*>(v.ptr), v.len);
    }
    return m;
}

TEST(CommandSpawn, EnvironmentAsEnvPrintsIt) {
    setenv("ZEL_SPAWN_GONE", "1", 1);
    setenv("ZEL_SPAWN_KEPT", "kept", 1);
    for (bool fork_road : {false, true}) {
        c::Command cmd(os("/usr/bin/env"));
        cmd.arg(os("-0"));
        cmd.env_mut().remove(os("ZEL_SPAWN_GONE"));
        cmd.env_mut().set(os("ZEL_SPAWN_NEW"), os("a=b c\xff"));
        if (fork_road) force_fork(cmd);
        Ran r = run(cmd);
        ASSERT_TRUE(r.spawned) << r.error_text();
        std::map<std::string, std::string> got = parse_env0(r.out);
        EXPECT_EQ(got, resolved(cmd));
        EXPECT_EQ(got.count("ZEL_SPAWN_GONE"), 0u);
        EXPECT_EQ(got["ZEL_SPAWN_KEPT"], "kept");
        EXPECT_EQ(got["ZEL_SPAWN_NEW"], "a=b c\xff");
    }
    // Cleared: exactly the variables set on the command.
    c::Command cleared(os("/usr/bin/env"));
    cleared.arg(os("-0"));
    cleared.env_mut_clear();
    cleared.env_mut().set(os("ONLY"), os("this"));
    Ran r = run(cleared);
    ASSERT_TRUE(r.spawned) << r.error_text();
    EXPECT_EQ(r.out, std::string("ONLY=this\0", 10));
    unsetenv("ZEL_SPAWN_GONE");
    unsetenv("ZEL_SPAWN_KEPT");
}

// A bare name is looked up in the PATH the command sets, not the parent's.
TEST(CommandSpawn, PathSearchFollowsTheCommandsPath) {
    char dir_tmpl[] = "/tmp/zel_path_XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    std::string dir = dir_tmpl;
    std::string script = dir + "/zel-only-here";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\necho \"found $PATH\"\n";
    }
    chmod(script.c_str(), 0755);

    c::Command here(os("zel-only-here"));
    here.env_mut().set(os("PATH"), os(dir + ":/usr/bin:/bin"));
    Ran r = run(here);
    ASSERT_TRUE(r.spawned) << r.error_text();
    EXPECT_EQ(r.out, "found " + dir + ":/usr/bin:/bin\n");

    // Cleared environment: no PATH at all, so the C library's default
    // search path (which does not hold the directory) applies.
    c::Command cleared(os("zel-only-here"));
    cleared.env_mut_clear();
    Ran missing = run(cleared);
    EXPECT_FALSE(missing.spawned);
    EXPECT_EQ(missing.kind(), zel::io::ErrorKind::NotFound) << missing.error_text();

    // sh as the oracle of what PATH the child got.
    c::Command sh(os("sh"));
    sh.arg(os("-c"));
    sh.arg(os("echo $PATH"));
    sh.env_mut().set(os("PATH"), os("/bin:/usr/bin:/zel-marker"));
    Ran p = run(sh);
    ASSERT_TRUE(p.spawned) << p.error_text();
    EXPECT_EQ(p.out, "/bin:/usr/bin:/zel-marker\n");
    unlink(script.c_str());
    rmdir(dir.c_str());
}

// Exec failures come back as the child's error number, after the failed
// child has been reaped (no zombie is left: waitpid finds no child).
TEST(CommandSpawn, ExecFailures) {
    char dir_tmpl[] = "/tmp/zel_exec_XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    std::string dir = dir_tmpl;
    std::string plain = dir + "/not-executable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    chmod(plain.c_str(), 0644);
    std::string busy = dir + "/busy";
    std::ofstream(busy) << "#!/bin/sh\nexit 0\n";
    chmod(busy.c_str(), 0755);
    int busy_fd = open(busy.c_str(), O_WRONLY);  // open for writing: ETXTBSY on exec
    ASSERT_GE(busy_fd, 0);

    struct Case {
        std::string program;
        int err;
    } cases[] = {
        {"zel-no-such-program-anywhere", ENOENT},
        {dir + "/missing", ENOENT},
        {plain, EACCES},
        {dir, EACCES},
        {busy, ETXTBSY},
    };
    for (bool fork_road : {true, false}) {
        // Under qemu-user a failed posix_spawn exec is an exit status 127,
        // not an error: that road is checked natively only.
        if (!fork_road && ZEL_EMULATED) continue;
        for (const Case& k : cases) {
            c::Command cmd(os(k.program));
            if (fork_road) force_fork(cmd);
            Ran r = run(cmd);
            ASSERT_FALSE(r.spawned) << k.program << " fork road " << fork_road;
            EXPECT_EQ(r.error.raw_os_error().value(), k.err) << k.program << " fork road " << fork_road;
            EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left";
            EXPECT_EQ(errno, ECHILD);
        }
    }
    close(busy_fd);
    unlink(busy.c_str());
    unlink(plain.c_str());
    rmdir(dir.c_str());
}

int children_alive() {
    int n = 0;
    while (waitpid(-1, nullptr, WNOHANG) > 0) ++n;
    return n;
}

TEST(CommandSpawn, NulStartsNothing) {
    const std::string with_nul("x\0y", 3);
    for (int which = 0; which < 3; ++which) {
        c::Command cmd(os("/bin/true"));
        if (which == 0) cmd.arg(os(with_nul));
        if (which == 1) cmd.env_mut().set(os("K"), os(with_nul));
        if (which == 2) cmd.env_mut().set(os(with_nul), os("v"));
        Ran r = run(cmd);
        EXPECT_FALSE(r.spawned);
        EXPECT_EQ(r.error_text(), "nul byte found in provided data");
        EXPECT_EQ(r.kind(), zel::io::ErrorKind::InvalidInput);
        EXPECT_EQ(children_alive(), 0);
    }
}

zel::io::RawIoResult<zel::Unit> failing_hook(void* state) {
    return zel::io::IoResult<zel::Unit>::err(zel::io::Error::from_raw_os_error(*static_cast<int*>(state)));
}
zel::io::RawIoResult<zel::Unit> marking_hook(void* state) {
    // Runs in the child: the parent's copy must stay untouched.
    *static_cast<int*>(state) += 1;
    if (setenv("ZEL_FROM_HOOK", "set in the child", 1) != 0) return zel::io::IoResult<zel::Unit>::err(zel::io::Error::last_os_error());
    return zel::io::IoResult<zel::Unit>::ok();
}

TEST(CommandSpawn, PreExecCallbacks) {
    int code = EDOM;
    c::Command failing(os("/bin/true"));
    failing.pre_exec(c::PreExec{&failing_hook, nullptr, &code});
    Ran r = run(failing);
    EXPECT_FALSE(r.spawned);
    EXPECT_EQ(r.error.raw_os_error().value(), EDOM);
    EXPECT_EQ(children_alive(), 0);

    // Callbacks run in order, in the child, and may change the child's
    // environment through the library (the environment lock is new there).
    int count = 0;
    c::Command marking(os("/bin/sh"));
    marking.arg(os("-c"));
    marking.arg(os("echo \"$ZEL_FROM_HOOK\""));
    marking.pre_exec(c::PreExec{&marking_hook, nullptr, &count});
    Ran m = run(marking);
    ASSERT_TRUE(m.spawned) << m.error_text();
    EXPECT_EQ(m.out, "set in the child\n");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(getenv("ZEL_FROM_HOOK"), nullptr);
}

zel::io::RawIoResult<zel::Unit> panicking_hook(void*) { ZEL_PANIC("hook panicked"); }

// A panic in the forked child aborts at once (the always-abort bit): no
// unwinding into the parent's copied frames, no report; the exec never
// happened, so the parent sees a child that died of SIGABRT.
TEST(CommandSpawn, PanickingPreExecAborts) {
    c::Command cmd(os("/bin/true"));
    cmd.pre_exec(c::PreExec{&panicking_hook, nullptr, nullptr});
    cmd.stderr_(c::Stdio::make_pipe());
    Ran r = run(cmd);
    ASSERT_TRUE(r.spawned) << r.error_text();
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
    EXPECT_NE(r.err.find("hook panicked"), std::string::npos) << r.err;
}

std::string status_field(const std::string& status, const std::string& name) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "";
}
unsigned long long hex_mask(const std::string& s) { return std::stoull(s, nullptr, 16); }

// SIGPIPE is back at its default in the child (the parent ignores it);
// the signal mask is left as it is.
TEST(CommandSpawn, ChildSignalState) {
    struct sigaction ign {}, old_pipe {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old_pipe);
    sigaction(SIGUSR1, &ign, nullptr);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    for (bool fork_road : {false, true}) {
        c::Command cmd(os("cat"));
        cmd.arg(os("/proc/self/status"));
        if (fork_road) force_fork(cmd);
        Ran r = run(cmd);
        ASSERT_TRUE(r.spawned) << r.error_text();
        unsigned long long ignored = hex_mask(status_field(r.out, "SigIgn"));
        unsigned long long blocked = hex_mask(status_field(r.out, "SigBlk"));
        EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "fork road " << fork_road;
        EXPECT_NE(ignored & (1ull << (SIGUSR1 - 1)), 0u) << "other dispositions stay";
        EXPECT_NE(blocked & (1ull << (SIGUSR2 - 1)), 0u) << "the mask is not changed";
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    signal(SIGUSR1, SIG_DFL);
}

const char* PY_IDS = "import os; print(os.getpid(), os.getpgid(0), os.getsid(0), sorted(os.getgroups()))";

TEST(CommandSpawn, ProcessGroupSessionAndGroups) {
    for (bool fork_road : {false, true}) {
        c::Command pg(os("python3"));
        pg.arg(os("-c"));
        pg.arg(os(PY_IDS));
        pg.pgroup(0);
        if (fork_road) force_fork(pg);
        Ran a = run(pg);
        ASSERT_TRUE(a.spawned) << a.error_text();
        std::istringstream in(a.out);
        long pid, pgid, sid;
        in >> pid >> pgid >> sid;
        EXPECT_EQ(pgid, pid) << "a new group named after the child";
        EXPECT_EQ(sid, getsid(0));

        c::Command ss(os("python3"));
        ss.arg(os("-c"));
        ss.arg(os(PY_IDS));
        ss.setsid(true);
        if (fork_road) force_fork(ss);
        Ran b = run(ss);
        ASSERT_TRUE(b.spawned) << b.error_text();
        std::istringstream in2(b.out);
        in2 >> pid >> pgid >> sid;
        EXPECT_EQ(sid, pid) << "a new session";
        EXPECT_EQ(pgid, pid);
    }
    c::Command gr(os("python3"));
    gr.arg(os("-c"));
    gr.arg(os(PY_IDS));
    zel::u32 groups[] = {7, 3};
    gr.groups(zel::Slice<const zel::u32>(groups, 2));
    Ran g = run(gr);
    if (!g.spawned && g.error.raw_os_error().value() == EPERM) GTEST_SKIP() << "setgroups needs privilege";
    ASSERT_TRUE(g.spawned) << g.error_text();
    EXPECT_NE(g.out.find(" [3, 7]\n"), std::string::npos) << g.out;
}

std::set<int> inheritable_fds() {
    std::set<int> s;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = atoi(e->d_name);
        if (fd != dirfd(d) && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) s.insert(fd);
    }
    closedir(d);
    return s;
}

// The child holds 0-2 and what the parent left inheritable, nothing of the
// pipes, /dev/null, the socket pair or a process descriptor.
TEST(CommandSpawn, NoDescriptorLeaksIntoTheChild) {
    std::set<int> allowed = inheritable_fds();
    allowed.insert({0, 1, 2});
    for (bool fork_road : {false, true}) {
        c::Command cmd(os("/bin/sh"));
        cmd.arg(os("-c"));
        cmd.arg(os("ls /proc/$$/fd"));
        cmd.stdin_(c::Stdio::make_pipe());
        cmd.stderr_(c::Stdio::null());
        cmd.create_pidfd(fork_road);
        if (fork_road) force_fork(cmd);
        Ran r = run(cmd);
        ASSERT_TRUE(r.spawned) << r.error_text();
        std::istringstream in(r.out);
        std::set<int> seen;
        for (int fd; in >> fd;) seen.insert(fd);
        for (int fd : seen) EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked, fork road " << fork_road;
        EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2));
    }
}

std::string fdinfo_pid(int fd) {
    std::ifstream f("/proc/self/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(f, line);)
        if (line.rfind("Pid:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 4));
    return "";
}

// Without pidfd_spawnp in the C library the probe stores 2 and the forked
// child sends its own descriptor over the socket pair.
TEST(CommandSpawn, ProcessDescriptorFromTheChild) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user passes no message with an empty data part (sendmsg/recvmsg without iovec)";
    c::Command cmd(os("/bin/sh"));
    cmd.arg(os("-c"));
    cmd.arg(os("read x"));
    cmd.create_pidfd(true);
    cmd.stdin_(c::Stdio::make_pipe());
    c::Stdio dflt = c::Stdio::inherit();
    c::Command::Spawned child;
    zel::io::IoResult<zel::Unit> res = cmd.spawn(&dflt, true, &child);
    ASSERT_TRUE(res.is_ok()) << str(zel::format<"{}">(res.error()));
    bool has_pidfd_spawnp = dlsym(RTLD_DEFAULT, "pidfd_spawnp") != nullptr;
    EXPECT_EQ(c::PIDFD_SPAWN_SUPPORT.load(), has_pidfd_spawnp ? 1 : 2);
    ASSERT_GE(child.pidfd, 0);
    EXPECT_TRUE(fcntl(child.pidfd, F_GETFD) & FD_CLOEXEC);
    char target[64] = {};
    readlink(("/proc/self/fd/" + std::to_string(child.pidfd)).c_str(), target, sizeof target - 1);
    EXPECT_STREQ(target, "anon_inode:[pidfd]");
    EXPECT_EQ(fdinfo_pid(child.pidfd), std::to_string(child.pid));
    child.pipes.stdin_ = zel::None;  // end of input: the child exits
    int status;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
    close(child.pidfd);
}

std::string self_exe() {
    char buf[4096] = {};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, n) : std::string();
}

// Which road ran, as strace sees this program run one spawn: the C
// library's spawn clones with CLONE_VFORK, fork does not.
TEST(CommandSpawn, RoadAsStraceSeesIt) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user emulates vfork as fork, so the clone flags do not show the road";
    struct Case {
        const char* road;
        bool vfork;
    } cases[] = {{"spawn", true}, {"fork", false}, {"clear-bare", false}, {"clear-path", true}};
    for (const Case& k : cases) {
        std::string trace = zel_test::unique_temp_file("road");
        zel_test::ChildResult res = zel_test::run_child(
            {"/usr/bin/strace", "-f", "-qq", "-e", "trace=clone,clone3,vfork,fork", "-o", trace, self_exe(),
             "--gtest_filter=CommandSpawnProbe.Road"},
            {}, {std::string("ZEL_ROAD=") + k.road});
        std::ifstream f(trace);
        std::stringstream ss;
        ss << f.rdbuf();
        unlink(trace.c_str());
        ASSERT_EQ(res.exit_code(), 0) << res.out << res.err;
        ASSERT_NE(ss.str().find("clone"), std::string::npos) << ss.str();
        EXPECT_EQ(ss.str().find("CLONE_VFORK") != std::string::npos, k.vfork) << k.road << "\n" << ss.str();
    }
}

TEST(CommandSpawnProbe, Road) {
    const char* road = getenv("ZEL_ROAD");
    if (road == nullptr) GTEST_SKIP() << "runs only under RoadAsStraceSeesIt";
    std::string r = road;
    // A bare name with a cleared environment needs the library's own PATH
    // search (fork); with a path it does not.
    c::Command cmd(os(r == "clear-bare" ? "true" : "/bin/true"));
    if (r == "fork") force_fork(cmd);
    if (r.rfind("clear", 0) == 0) cmd.env_mut_clear();
    if (r == "clear-bare") cmd.env_mut().set(os("PATH"), os("/bin:/usr/bin"));
    Ran ran = run(cmd);
    ASSERT_TRUE(ran.spawned) << ran.error_text();
    EXPECT_EQ(ran.exit_code(), 0);
}

}  // namespace
