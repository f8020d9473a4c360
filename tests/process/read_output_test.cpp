// Reading a child's output and error pipes together: more than a pipe
// holds on both, in an order that deadlocks a reader that finishes one
// pipe first; and both descriptors closed on every exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "zel/system/sys/process/unix/read_output.hpp"

namespace common = zel::sys::process::unix_::common;
using zel::sys::fd::unix_::FileDesc;

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string pattern(char tag, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(tag + (i * 7 + i / 4096) % 23);
    return s;
}

std::string as_string(const zel::vec::Vec<zel::u8>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.len()); }

void write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0) _exit(9);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

TEST(ReadOutput, BothPipesBeyondCapacityInEitherOrder) {
    // Each pipe's capacity is 64 KiB by default; a megabyte fills it many
    // times over.
    const size_t big = 1 << 20;
    const std::string a = pattern('a', big), b = pattern('A', big + 12345);
    for (int err_first : {1, 0}) {
        int o[2], e[2];
        ASSERT_EQ(pipe2(o, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(e, O_CLOEXEC), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(o[0]);
            close(e[0]);
            if (err_first) {
                write_all(e[1], b);
                write_all(o[1], a);
            } else {
                // Alternating chunks, ending with the error stream.
                for (size_t i = 0; i < big; i += 100000) {
                    size_t n = std::min<size_t>(100000, big - i);
                    write_all(o[1], a.substr(i, n));
                    write_all(e[1], b.substr(i, n));
                }
                write_all(e[1], b.substr(big));
            }
            _exit(0);
        }
        close(o[1]);
        close(e[1]);
        alarm(120);  // a deadlock ends the test instead of hanging it
        zel::vec::Vec<zel::u8> out, err;
        auto r = common::read_output(FileDesc::from_raw_fd(o[0]), &out, FileDesc::from_raw_fd(e[0]), &err);
        alarm(0);
        ASSERT_TRUE(r.is_ok()) << err_first;
        EXPECT_TRUE(as_string(out) == a) << err_first << " out " << out.len();
        EXPECT_TRUE(as_string(err) == b) << err_first << " err " << err.len();
        EXPECT_FALSE(is_open(o[0]));
        EXPECT_FALSE(is_open(e[0]));
        int st;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_EQ(st, 0);
    }
}

// An error is returned, and both descriptors are closed all the same.
TEST(ReadOutput, ErrorsCloseBoth) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    int closed = dup(p[0]);
    ASSERT_GE(closed, 0);
    close(closed);
    // The second descriptor is no descriptor: FIONBIO fails.
    zel::vec::Vec<zel::u8> out, err;
    zel::io::IoResult<zel::Unit> r = common::read_output(p[0], &out, closed, &err);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error().value_or(0), EBADF);
    EXPECT_FALSE(is_open(p[0]));
    close(p[1]);

    // A descriptor that cannot be read: the read error comes back.
    int q[2];
    ASSERT_EQ(pipe2(q, O_CLOEXEC), 0);
    int wfd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(wfd, 0);
    ASSERT_EQ(write(q[1], "x", 1), 1);
    r = common::read_output(wfd, &out, q[0], &err);
    // /dev/null opened for writing polls readable and its read fails.
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error().value_or(0), EBADF);
    EXPECT_FALSE(is_open(wfd));
    EXPECT_FALSE(is_open(q[0]));
    close(q[1]);
}
