// Children beside the C library used directly: spawning and waiting for
// /bin/true (Command::status against posix_spawn + waitpid), and collecting
// a child's 64 MiB of standard output and 1 MiB of standard error
// (Command::output against a poll loop over two pipes).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "zel/system/process/command.hpp"

extern char** environ;

namespace {

// 64 MiB to standard output and 1 MiB to standard error, from head reading
// /dev/zero: the writer costs the same on both sides.
constexpr char WRITER[] = "head -c 67108864 /dev/zero; head -c 1048576 /dev/zero >&2";

void BM_zel_status_true(benchmark::State& state) {
    for (auto _ : state) {
        zel::io::IoResult<zel::process::ExitStatus> s = zel::process::Command("/bin/true").status();
        if (s.is_err() || !s.value().success()) state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_zel_status_true)->UseRealTime();

void BM_libc_posix_spawn_true(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
        int st;
        while (waitpid(pid, &st, 0) == -1) {}
        if (st != 0) state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_libc_posix_spawn_true)->UseRealTime();

void BM_zel_output_65mib(benchmark::State& state) {
    for (auto _ : state) {
        zel::io::IoResult<zel::process::Output> o = zel::process::Command("sh").arg("-c").arg(WRITER).output();
        if (o.is_err() || o.value().stdout_.len() != (64u << 20) || o.value().stderr_.len() != (1u << 20))
            state.SkipWithError("output incomplete");
    }
    state.SetBytesProcessed(state.iterations() * ((64 << 20) + (1 << 20)));
}
BENCHMARK(BM_zel_output_65mib)->UseRealTime()->Unit(benchmark::kMillisecond);

// A growable byte buffer: doubling with realloc, nothing cleared.
struct Buf {
    char* bytes = nullptr;
    size_t cap = 0;
    size_t len = 0;
    ~Buf() { free(bytes); }
};

// Drains what is there of fd into b; false at end of file.
bool drain(int fd, Buf& b) {
    for (;;) {
        if (b.cap - b.len < 65536) {
            b.cap = b.cap * 2 + 65536;
            b.bytes = static_cast<char*>(realloc(b.bytes, b.cap));
        }
        ssize_t n = read(fd, b.bytes + b.len, b.cap - b.len);
        if (n == 0) return false;
        if (n < 0) return true;  // EAGAIN: wait for more
        b.len += static_cast<size_t>(n);
    }
}

void BM_libc_poll_output_65mib(benchmark::State& state) {
    for (auto _ : state) {
        int out[2], err[2], in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) state.SkipWithError("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(WRITER), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "sh", &fa, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
        posix_spawn_file_actions_destroy(&fa);
        close(in);
        close(out[1]);
        close(err[1]);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        fcntl(err[0], F_SETFL, O_NONBLOCK);
        Buf o, e;
        bool open_out = true, open_err = true;
        while (open_out || open_err) {
            struct pollfd p[2] = {{open_out ? out[0] : -1, POLLIN, 0}, {open_err ? err[0] : -1, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) continue;
            if (p[0].revents) open_out = drain(out[0], o);
            if (p[1].revents) open_err = drain(err[0], e);
        }
        close(out[0]);
        close(err[0]);
        int st;
        while (waitpid(pid, &st, 0) == -1) {}
        if (o.len != (64u << 20) || e.len != (1u << 20)) state.SkipWithError("output incomplete");
    }
    state.SetBytesProcessed(state.iterations() * ((64 << 20) + (1 << 20)));
}
BENCHMARK(BM_libc_poll_output_65mib)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
