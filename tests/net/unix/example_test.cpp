// The echo example end to end: it runs as a program of its own, echoes
// over TCP on the loopback and over a Unix socket, with a file whose
// contents must come back through the descriptor it passes; its output is
// compared line by line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

struct ExampleRun {
    int status = -1;
    std::vector<std::string> lines;
};

ExampleRun run_example(const std::string& file, const std::string& tmpdir) {
    ExampleRun r;
    int out[2];
    if (pipe(out) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        execl(ZEL_ECHO_EXAMPLE, ZEL_ECHO_EXAMPLE, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);) r.lines.push_back(l);
    return r;
}

}  // namespace

TEST(EchoExample, PassesADescriptorAndEchoes) {
    zel_test::TempDir dir;
    std::mt19937 rng(std::random_device{}());
    std::string content = "token-" + std::to_string(rng());
    std::string file = dir.write("payload.txt", content);
    ExampleRun r = run_example(file, dir.path());
    ASSERT_EQ(r.status, 0);
    std::string sock = dir.path() + "/zel-echo-";
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[0], "tcp: connected to 127.0.0.1, the listener's address: true");
    EXPECT_EQ(r.lines[1], "tcp: echoed: echo over tcp");
    EXPECT_EQ(r.lines[2].rfind("unix: connected to \"" + sock, 0), 0u) << r.lines[2];
    EXPECT_NE(r.lines[2].find(".sock\" (pathname), the server is this process: true"), std::string::npos) << r.lines[2];
    EXPECT_EQ(r.lines[3], "unix: the file says: " + content);
    EXPECT_EQ(r.lines[4], "unix: echoed: echo over unix");
    // The socket file is gone again.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "payload.txt");
}

TEST(EchoExample, WithoutAFileItSaysHowToCallIt) {
    zel_test::TempDir dir;
    pid_t pid = fork();
    if (pid == 0) {
        execl(ZEL_ECHO_EXAMPLE, ZEL_ECHO_EXAMPLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    ExampleRun missing = run_example(dir / "absent", dir.path());
    EXPECT_EQ(missing.status, 1);
}
