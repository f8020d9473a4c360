// Peers for the socket tests that are not this library: a Python program
// (its standard input and output are pipes to the test, lines both ways)
// and short Python or socat commands run to completion; and the text forms
// of the library's values.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"

namespace net_test {

inline std::string str(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
template <typename T> std::string show(const T& v) { return str(zel::format<"{}">(v)); }
template <typename T> std::string debug(const T& v) { return str(zel::format<"{:?}">(v)); }
inline zel::Str zstr(const std::string& s) { return zel::Str(s.data(), s.size()); }

// A Python program running beside the test. Descriptors in `pass` stay
// open in it under their numbers (for sockets the test made).
class Python {
public:
    explicit Python(const std::string& code, const std::vector<std::string>& args = {},
                    const std::vector<int>& pass = {}) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : pass) fcntl(fd, F_SETFD, 0);
            std::vector<std::string> a = {ZEL_PYTHON, "-u", "-c", code};
            a.insert(a.end(), args.begin(), args.end());
            std::vector<char*> av;
            for (auto& s : a) av.push_back(s.data());
            av.push_back(nullptr);
            execv(av[0], av.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    Python(const Python&) = delete;
    ~Python() { wait(); }

    // The next line of its output without the newline; empty at its end.
    std::string line() {
        char buf[4096];
        if (!from_ || !fgets(buf, sizeof buf, from_)) return std::string();
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void send(const std::string& s) {
        std::string l = s + "\n";
        (void)!write(to_, l.data(), l.size());
    }
    // Closes its input and waits; the exit status.
    int wait() {
        if (to_ >= 0) close(to_);
        to_ = -1;
        if (from_) fclose(from_);
        from_ = nullptr;
        int st = -1;
        if (pid_ > 0) waitpid(pid_, &st, 0);
        pid_ = -1;
        return st;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

// Python's answer to a short program run to completion, with fds passed.
inline std::string python_output(const std::string& code, const std::vector<int>& pass = {}) {
    Python p(code, {}, pass);
    std::string all, l;
    while (!(l = p.line()).empty()) all += l + "\n";
    p.wait();
    return all;
}

inline bool have_tool(const std::string& name) {
    return system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace net_test
