// Starting a test's helper program with controlled descriptors, signals and
// limits, and collecting what it did: exit status, standard output and
// error, and a report written on descriptor REPORT_FD.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/report_fd.hpp"

namespace zel_test {

struct ChildResult {
    int status = -1;
    std::string out, err, report;

    bool exited() const { return WIFEXITED(status); }
    int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    int signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
    // Standard error without the lines qemu-user adds for a crashing guest.
    std::string err_clean() const {
        std::istringstream in(err);
        std::string line, res;
        while (std::getline(in, line))
            if (line.rfind("qemu: ", 0) != 0) res += line + "\n";
        if (!err.empty() && err.back() != '\n' && !res.empty()) res.pop_back();
        return res;
    }
};

inline std::string helper_path(const std::string& name) { return std::string(ZEL_HELPER_DIR) + "/" + name; }

// What `sh -c cmd` writes to its standard output (empty if it cannot start).
inline std::string capture_output(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// A new empty file under TMPDIR (or /tmp) for what a child writes (a trace),
// its name unique to the call: the tests of several build directories run
// at once on one machine, and with a fixed name one run's trace would be
// truncated, mixed into or removed by another's. Empty if none can be made.
inline std::string unique_temp_file(const std::string& tag) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zel_" + tag + "_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return std::string();
    close(fd);
    return path;
}

// Runs argv[0] with the arguments; setup runs in the child before exec (it
// may close standard descriptors, set limits and dispositions).
inline ChildResult run_child(const std::vector<std::string>& args, const std::function<void()>& setup = {},
                             const std::vector<std::string>& env = {}) {
    int o[2], e[2], r[2];
    if (pipe2(o, O_CLOEXEC) || pipe2(e, O_CLOEXEC) || pipe2(r, O_CLOEXEC)) return {};
    // Keep the pipe ends clear of the numbers the child is given (0-2 and
    // REPORT_FD), or dup2 onto an equal number would keep close-on-exec.
    for (int* fd : {&o[0], &o[1], &e[0], &e[1], &r[0], &r[1]}) {
        int high = fcntl(*fd, F_DUPFD_CLOEXEC, 20);
        close(*fd);
        *fd = high;
    }
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit core {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &core);
        dup2(o[1], 1);
        dup2(e[1], 2);
        dup2(r[1], REPORT_FD);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        if (null_fd != 0) close(null_fd);
        for (auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
        if (setup) setup();
        std::vector<char*> av;
        for (auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    close(r[1]);
    ChildResult res;
    struct pollfd p[3] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}, {r[0], POLLIN, 0}};
    std::string* sink[3] = {&res.out, &res.err, &res.report};
    int open_count = 3;
    while (open_count > 0) {
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 3; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                sink[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                --open_count;
            }
        }
    }
    waitpid(pid, &res.status, 0);
    return res;
}

}  // namespace zel_test
