// peers: fmt
// One integer per line to standard output redirected to a file: the
// line-buffered standard output through zel::println beside fprintf and
// fmt::print. Standard output stays line-buffered whatever it is
// connected to, so every line is one write(2); the C library buffers a
// file fully, so fprintf is also measured with line buffering (_IOLBF),
// the same contract as zel's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "zel/system/io/print.hpp"
#include "zel/system/io/stdio/stdout.hpp"

namespace {

// Descriptor 1 on a scratch file for the duration of one benchmark.
class StdoutToFile {
public:
    StdoutToFile() {
        std::cout.flush();
        std::fflush(stdout);
        char path[] = "/tmp/zel_bench_stdio_XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) std::abort();
        unlink(path);
        saved_ = dup(1);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        (void)zel::io::stdio::stdout_().flush();
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void zel_println(benchmark::State& state) {
    StdoutToFile redirect;
    int i = 0;
    for (auto _ : state) zel::println<"{}">(i++);
}
BENCHMARK(zel_println);

void c_fprintf(benchmark::State& state) {
    StdoutToFile redirect;
    int i = 0;
    for (auto _ : state) std::fprintf(stdout, "%d\n", i++);
}
BENCHMARK(c_fprintf);

void c_fprintf_line_buffered(benchmark::State& state) {
    StdoutToFile redirect;
    static char buf[BUFSIZ];
    std::setvbuf(stdout, buf, _IOLBF, sizeof buf);
    int i = 0;
    for (auto _ : state) std::fprintf(stdout, "%d\n", i++);
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}
BENCHMARK(c_fprintf_line_buffered);

void fmt_print(benchmark::State& state) {
    StdoutToFile redirect;
    int i = 0;
    for (auto _ : state) fmt::print("{}\n", i++);
}
BENCHMARK(fmt_print);

}  // namespace

BENCHMARK_MAIN();
