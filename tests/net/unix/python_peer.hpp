// A Python 3 process as the other end of a socket: the script gets the
// socket as descriptor 3 and its arguments in sys.argv[1:]; what it prints
// is collected, and finish() answers its exit status and output.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zel_test {

class PythonPeer {
public:
    // fd is lent: the child gets a copy as 3, the caller keeps fd (-1 for
    // no socket).
    PythonPeer(const std::string& script, int fd, const std::vector<std::string>& args = {}) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            if (fd >= 0) {
                if (fd == 3) fcntl(3, F_SETFD, 0);
                else dup2(fd, 3);
            }
            std::vector<const char*> argv{"python3", "-c", script.c_str()};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("python3", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    PythonPeer(const PythonPeer&) = delete;
    ~PythonPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
    }
    bool started() const { return pid_ > 0; }

    struct Outcome {
        int status = -1;  // the exit code, -1 when it did not exit
        std::string out;
    };
    Outcome finish() {
        Outcome o;
        if (pid_ <= 0) return o;
        char buf[4096];
        for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) o.out.append(buf, static_cast<size_t>(n));
        close(out_);
        int st = 0;
        while (waitpid(pid_, &st, 0) == -1) {}
        pid_ = -1;
        if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
        return o;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The number of open descriptors of this process (the entries of
// /proc/self/fd, the listing's own descriptor not counted).
inline int open_fd_count() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;
}

}  // namespace zel_test
