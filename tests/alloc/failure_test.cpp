// Allocation failure seen from outside: each case starts the failure helper
// in one of its modes and checks how the process ended and the exact bytes it
// wrote to standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string HELPER = std::string(ZEL_HELPER_DIR) + "/alloc_failure_helper";
const std::string LOCK_HELPER = std::string(ZEL_HELPER_DIR) + "/alloc_lock_held_helper";

struct Outcome {
    int status = 0;
    std::string err;  // standard error without the emulator's own lines

    bool aborted() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (WIFEXITED(o.status)) os << "exit status " << WEXITSTATUS(o.status);
    else if (WIFSIGNALED(o.status)) os << "signal " << WTERMSIG(o.status);
    else os << "wait status " << o.status;
    return os << ", stderr:\n" << o.err;
}

// An emulator running the helper adds a line of its own ("qemu: uncaught
// target signal ...") when the helper dies by a signal.
std::string without_emulator_lines(const std::string& s) {
    std::string out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        size_t next = end == std::string::npos ? s.size() : end + 1;
        if (s.compare(at, 6, "qemu: ") != 0) out.append(s, at, next - at);
        at = next;
    }
    return out;
}

// Runs the helper in `mode` with OVEL_BACKTRACE set to `backtrace` (unset
// when none) and, unless 0, an address-space limit in KiB.
Outcome run(const std::string& mode, const std::optional<std::string>& backtrace = std::nullopt,
            unsigned long as_limit_kib = 0, const std::string& helper = HELPER) {
    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OVEL_BACKTRACE=", 15) != 0) env_store.emplace_back(*e);
    if (backtrace) env_store.push_back("OVEL_BACKTRACE=" + *backtrace);
    std::vector<char*> envp;
    for (std::string& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);

    // The address-space limit is set by a shell between this process and the
    // helper: an emulated program's own setrlimit(RLIMIT_AS) does not reach
    // the emulator that would have to obey it.
    std::string limit = std::to_string(as_limit_kib);
    std::string sh = "/bin/sh", script = "ulimit -v \"$1\" || exit 125; shift; exec \"$0\" \"$@\"";
    std::vector<const char*> argv;
    if (as_limit_kib != 0) argv = {sh.c_str(), "-c", script.c_str(), helper.c_str(), limit.c_str()};
    else argv = {helper.c_str()};
    argv.push_back(mode.c_str());
    argv.push_back(nullptr);

    Outcome o;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return o;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return o;
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(fds[1], 2);
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execve(argv[0], const_cast<char**>(argv.data()), envp.data());
        const char msg[] = "exec of the helper failed\n";
        (void)!::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string raw;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    while (::waitpid(pid, &o.status, 0) < 0 && errno == EINTR) {}
    o.err = without_emulator_lines(raw);
    return o;
}

const std::string NOTE = "note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n";
const std::string SKIP = "skipping backtrace printing to avoid potential recursion\n";
std::string failed(const std::string& n) { return "memory allocation of " + n + " bytes failed\n"; }

// Low enough that 1 GiB cannot be mapped, high enough to start the helper.
constexpr unsigned long AS_LIMIT_KIB = 512 * 1024;

TEST(AllocFailure, OneGibibyteWithoutHook) {
    struct Case {
        const char* mode;
        std::optional<std::string> backtrace;
        bool note;
    } cases[] = {
        {"shim-1gib", std::nullopt, true}, {"shim-1gib", "0", true},         {"shim-1gib", "1", false},
        {"shim-1gib", "full", false},      {"vec-1gib", std::nullopt, true}, {"vec-1gib", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " OVEL_BACKTRACE=" << c.backtrace.value_or("(unset)"));
        Outcome o = run(c.mode, c.backtrace, AS_LIMIT_KIB);
        EXPECT_TRUE(o.aborted()) << o;
        if (c.note) {
            EXPECT_EQ(o.err, failed("1073741824") + NOTE);
        } else {
            // The backtrace, if any, follows the first line; never the note.
            EXPECT_EQ(o.err.substr(0, failed("1073741824").size()), failed("1073741824")) << o;
            EXPECT_EQ(o.err.find("note: run with"), std::string::npos) << o;
            EXPECT_EQ(o.err.find(SKIP), std::string::npos) << o;
        }
    }
}

TEST(AllocFailure, DefaultHookText) {
    struct Case {
        const char* mode;
        std::string err;
    } cases[] = {
        // The shim's failure handler with its own layout.
        {"handler", failed("777") + NOTE},
        // Storing the default hook over a custom one brings the default back.
        {"hook-restored", failed("555") + NOTE},
        // Infallible growth whose allocator refuses reports the refused size.
        {"vec-alloc-error", failed("5000") + NOTE},
        // Only the first report of a process goes on to the backtrace.
        {"second-failure",
         failed("100") + NOTE + "returned\n" + failed("200") + SKIP + "returned\n" + failed("300") + SKIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome o = run(c.mode);
        EXPECT_TRUE(o.aborted()) << o;
        EXPECT_EQ(o.err, c.err);
    }
}

TEST(AllocFailure, CustomHookRunsInsteadAndTheProcessStillAborts) {
    struct Case {
        const char* mode;
        std::string err;
    } cases[] = {
        {"custom-hook", "custom hook: size=4242 align=32\n"},
        {"hook-vec-alloc-error", "custom hook: size=16 align=4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome o = run(c.mode);
        EXPECT_TRUE(o.aborted()) << o;
        EXPECT_EQ(o.err, c.err);
    }
}

TEST(AllocFailure, AllocationLayerDefaultHandlerPanics) {
    Outcome o = run("default-handler");
    EXPECT_TRUE(o.aborted()) << o;
    EXPECT_EQ(o.err.rfind("\nthread '", 0), 0u) << o;
    EXPECT_NE(o.err.find(" panicked at "), std::string::npos) << o;
    EXPECT_NE(o.err.find(":\nmemory allocation of 12345 bytes failed\n"), std::string::npos) << o;
    // It cannot unwind.
    EXPECT_NE(o.err.find("\nthread caused non-unwinding panic. aborting.\n"), std::string::npos) << o;
    // A panic, not an allocation-failure report: the installed hook is not called.
    EXPECT_EQ(o.err.find("custom hook"), std::string::npos) << o;
}

TEST(AllocFailure, InfallibleGrowthPanicsOnCapacityOverflow) {
    for (const char* mode : {"overflow-reserve", "overflow-reserve-exact", "overflow-length", "overflow-grow-one-zst",
                             "overflow-with-capacity"}) {
        SCOPED_TRACE(mode);
        Outcome o = run(mode);
        EXPECT_TRUE(o.aborted()) << o;
        EXPECT_EQ(o.err.rfind("\nthread '", 0), 0u) << o;
        EXPECT_NE(o.err.find(":\ncapacity overflow\n"), std::string::npos) << o;
        EXPECT_EQ(o.err.find("memory allocation of"), std::string::npos) << o;
        // The location is inside the library, not the caller's.
        std::string report_line = o.err.substr(1, o.err.find('\n', 1) - 1);
        EXPECT_NE(report_line.find(" panicked at zel/"), std::string::npos) << o;
        EXPECT_EQ(report_line.find("failure_helper"), std::string::npos) << o;
    }
}

}  // namespace

namespace {

TEST(AllocFailure, ReportWhileHoldingTheBacktraceLockSkipsTheBacktrace) {
    // Waiting for the lock would hang until the helper's alarm fires.
    for (const char* style : {"0", "1", "full"}) {
        Outcome o = run("", std::string(style), 0, LOCK_HELPER);
        EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << style << ": " << o;
        EXPECT_EQ(o.err, failed("77") + "hook returned\n") << style;
    }
}

}  // namespace
