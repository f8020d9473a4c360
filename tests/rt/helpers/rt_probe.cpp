// A program as the Ovel compiler emits it, whose main reports what the
// runtime set up. The first argument picks what to do; findings go to the
// report descriptor as "key=value" lines.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/probe.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/system/io/print.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/args/unix.hpp"
#include "zel/system/thread/id.hpp"

namespace {

using zel_test::report;
std::string mode;
int exit_value = 0;

std::string describe_fd(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return "closed";
    struct stat st, null_st;
    fstat(fd, &st);
    stat("/dev/null", &null_st);
    std::string acc = (fl & O_ACCMODE) == O_RDWR ? "rw" : (fl & O_ACCMODE) == O_WRONLY ? "w" : "r";
    bool is_null = S_ISCHR(st.st_mode) && st.st_rdev == null_st.st_rdev;
    return acc + (is_null ? " null" : " other");
}

std::string sigpipe_handler() {
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    return sa.sa_handler == SIG_IGN ? "ign" : sa.sa_handler == SIG_DFL ? "dfl" : "other";
}

// Bit 13 of a SigIgn mask line from a status file: "1" when ignored.
std::string sigign_bit(const std::string& status) {
    auto at = status.find("SigIgn:");
    if (at == std::string::npos) return "?";
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (SIGPIPE - 1)) & 1 ? "1" : "0";
}

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// The SigIgn mask of a child started by plain fork and exec: ignored
// signals stay ignored across exec, so it shows the real disposition.
std::string child_sigign() {
    int p[2];
    if (pipe(p) != 0) return "?";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        execl("/bin/sh", "sh", "-c", "cat /proc/self/status", (char*)nullptr);
        _exit(127);
    }
    close(p[1]);
    std::string s = read_all(p[0]);
    close(p[0]);
    waitpid(pid, nullptr, 0);
    return sigign_bit(s);
}

std::string own_sigign() {
    int fd = open("/proc/self/status", O_RDONLY);
    std::string s = read_all(fd);
    close(fd);
    return sigign_bit(s);
}

void* exit_thread(void* code) { zel::process::exit(static_cast<int>(reinterpret_cast<long>(code))); }

void slow_exit_handler() {
    report("atexit");
    usleep(200 * 1000);  // gives the other exiting thread time to arrive
}

void reentrant_exit_handler() { zel::process::exit(7); }

// The state letter of one of the process's threads ("Z" once it has ended
// while others still run), or "?".
std::string task_state(long tid) {
    int fd = open(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), O_RDONLY);
    if (fd < 0) return "?";
    std::string s = read_all(fd);
    close(fd);
    auto at = s.rfind(')');
    return at == std::string::npos || at + 2 >= s.size() ? "?" : s.substr(at + 2, 1);
}

std::atomic<bool> main_unwound{false};

// Outlives main: waits until the main thread has ended, then writes.
void* outlive_main(void*) {
    while (!main_unwound.load()) usleep(1000);
    std::string state = task_state(getpid());
    for (int i = 0; i < 5000 && state != "Z"; ++i) {
        usleep(1000);
        state = task_state(getpid());
    }
    report("main_state=" + state);
    zel::println<"written after main ended">();
    report("after_main");
    return nullptr;
}

int ovel_main() {
    if (mode == "fds") {
        for (int fd = 0; fd < 3; ++fd) report("fd" + std::to_string(fd) + "=" + describe_fd(fd));
        // Duplicates share one open file description, so status flags set
        // through one show through the others.
        int fl = fcntl(0, F_GETFL);
        if (fl >= 0 && fcntl(0, F_SETFL, fl | O_APPEND) == 0) {
            for (int fd = 1; fd < 3; ++fd) {
                int f = fcntl(fd, F_GETFL);
                report("shared" + std::to_string(fd) + "=" + (f >= 0 && (f & O_APPEND) ? "1" : "0"));
            }
        }
        struct pollfd pfds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        report(std::string("poll_einval=") + (poll(pfds, 3, 0) < 0 && errno == EINVAL ? "1" : "0"));
        return 0;
    }
    if (mode == "sigpipe") {
        report("handler=" + sigpipe_handler());
        report("own_sigign=" + own_sigign());
        report("child_sigign=" + child_sigign());
        int p[2];
        if (pipe(p) != 0) return 1;
        close(p[0]);
        ssize_t n = write(p[1], "x", 1);  // with SIGPIPE at its default, the process dies here
        report(std::string("write_epipe=") + (n < 0 && errno == EPIPE ? "1" : "0"));
        return 0;
    }
    if (mode == "exit") return exit_value;
    if (mode == "exit-two-threads") {
        atexit(slow_exit_handler);
        pthread_t a, b;
        pthread_create(&a, nullptr, exit_thread, reinterpret_cast<void*>(5L));
        pthread_create(&b, nullptr, exit_thread, reinterpret_cast<void*>(6L));
        pause();
    }
    if (mode == "exit-reentrant") {
        atexit(reentrant_exit_handler);
        zel::process::exit(4);
    }
    if (mode == "main-thread-exit") {
        // main ends its own thread: the unwind runs main's cleanups and
        // passes the runtime entry's guards; the process goes on while the
        // other thread runs and ends with it, exit code 0.
        struct Unwound {
            ~Unwound() {
                report("main_unwound");
                main_unwound.store(true);
            }
        };
        pthread_t t;
        if (pthread_create(&t, nullptr, outlive_main, nullptr) != 0) return 1;
        Unwound u;
        pthread_exit(nullptr);
    }
    if (mode == "args") {
        auto args = zel::sys::args::unix_::imp::argv();
        for (size_t i = 0; i < args.len; ++i) report(std::string("arg=") + reinterpret_cast<const char*>(args[i]));
        report("thread_id=" + std::to_string(zel::thread::current::id::ID));
        return 0;
    }
    return 99;
}

}  // namespace

// Usage: rt_probe MODE [VALUE]. MODE "sigpipe" takes the policy byte as
// VALUE; "exit" the exit code; "args-noruntime" reports the saved arguments
// without entering the runtime; "args-shifted" enters it with argv + 1.
int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    int value = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "args-noruntime") {
        auto args = zel::sys::args::unix_::imp::argv();
        for (size_t i = 0; i < args.len; ++i) report(std::string("arg=") + reinterpret_cast<const char*>(args[i]));
        report("thread_id=" + std::to_string(zel::thread::current::id::ID));
        return 0;
    }
    zel::u8 sigpipe = mode == "sigpipe" ? static_cast<zel::u8>(value) : static_cast<zel::u8>(zel::rt::SIGPIPE_DEFAULT);
    exit_value = value;
    auto user_main = [] { return ovel_main(); };
    auto fn = zel::dyn_fn<zel::i32>(user_main);
    const zel::u8* const* av = reinterpret_cast<const zel::u8* const*>(argv);
    if (mode == "args-shifted") {
        mode = "args";
        return static_cast<int>(zel::rt::lang_start_internal(fn, argc - 1, av + 1, sigpipe));
    }
    return static_cast<int>(zel::rt::lang_start_internal(fn, argc, av, sigpipe));
}
