// 16-byte writes into a BufWriter over a file against fwrite into a stdio
// stream with a 64 KiB buffer, both ending in the same file writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zel/alloc_layer/io/buffered/bufwriter.hpp"

namespace {

constexpr zel::usize BUF = 64 * 1024;

// A plain descriptor writer, the inner writer of the buffered one.
struct FdWriter {
    int fd;
    zel::io::IoResult<zel::usize> write(zel::Bytes b) {
        ssize_t n = ::write(fd, b.ptr, b.len);
        if (n < 0) return zel::io::IoResult<zel::usize>::err(zel::io::Error::from_kind(zel::io::ErrorKind::Other));
        return zel::io::IoResult<zel::usize>::ok(static_cast<zel::usize>(n));
    }
    zel::io::IoResult<zel::Unit> flush() { return zel::io::ok(); }
};

int scratch_file() {
    // An unnamed temporary file, kept open through a duplicate.
    FILE* t = tmpfile();
    int fd = dup(fileno(t));
    fclose(t);
    return fd;
}

const unsigned char RECORD[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', '\n'};

void BM_BufWriter16(benchmark::State& state) {
    int fd = scratch_file();
    {
        zel::io::buffered::BufWriter<FdWriter> w(BUF, FdWriter{fd});
        for (auto _ : state) {
            auto r = w.write(zel::Bytes(RECORD, 16));
            benchmark::DoNotOptimize(r);
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_BufWriter16);

void BM_Fwrite16(benchmark::State& state) {
    int fd = scratch_file();
    FILE* f = fdopen(fd, "w");
    static char buf[BUF];
    setvbuf(f, buf, _IOFBF, BUF);
    for (auto _ : state) {
        size_t n = fwrite(RECORD, 1, 16, f);
        benchmark::DoNotOptimize(n);
    }
    fclose(f);
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_Fwrite16);

}  // namespace

BENCHMARK_MAIN();
