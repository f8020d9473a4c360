// Metadata of a path (fs::metadata: statx, one C-string conversion) and of
// an open file (File::metadata) against the C library's stat64 and fstat64,
// and opening plus reading a small file against open/read/close.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zel/system/fs/fs.hpp"

namespace {

// Compares zel metadata and small-file reads with the direct C library calls, all on one 16-byte
// file. The first call of fixture() creates the file, and later calls only return its path.
// Benchmarks that take a path prepare it before the loop, those that take a descriptor open it
// once before the loop, and the two open-and-read ones open the file again in every iteration.
std::string fixture() {
    static std::string path = [] {
        const char* d = getenv("TMPDIR");
        // The process id keeps runs going on at the same time from sharing a file.
        std::string p = std::string(d && *d ? d : "/tmp") + "/zel_bench_meta_" + std::to_string(getpid());
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t w = ::write(fd, "0123456789abcdef", 16);
        (void)w;
        ::close(fd);
        return p;
    }();
    return path;
}

void BM_zel_metadata(benchmark::State& state) {
    std::string p = fixture();
    // Built outside the loop, so making the path object is not timed.
    zel::path::Path path(zel::Str(p.data(), p.size()));
    for (auto _ : state) {
        zel::io::IoResult<zel::fs::Metadata> m = zel::fs::metadata(path);
        benchmark::DoNotOptimize(m.value().len());
    }
}
BENCHMARK(BM_zel_metadata);

void BM_libc_stat64(benchmark::State& state) {
    std::string p = fixture();
    for (auto _ : state) {
        struct stat64 st;
        // Both the return code and the size are handed to DoNotOptimize, so the compiler cannot
        // drop the results as unused.
        benchmark::DoNotOptimize(::stat64(p.c_str(), &st));
        benchmark::DoNotOptimize(st.st_size);
    }
}
BENCHMARK(BM_libc_stat64);

// The kernel call under fs::metadata alone, for the share of the kernel.
void BM_libc_statx(benchmark::State& state) {
    std::string p = fixture();
    for (auto _ : state) {
        struct statx sx;
        // AT_FDCWD resolves a relative path from the working directory, and the sync flag asks for
        // the same freshness as stat.
        benchmark::DoNotOptimize(::statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, 0xfff, &sx));
        benchmark::DoNotOptimize(sx.stx_size);
    }
}
BENCHMARK(BM_libc_statx);

void BM_zel_file_metadata(benchmark::State& state) {
    // Each fixture() call returns its own copy, so pointer and length come from two equal strings.
    // Both temporaries live until the end of this full expression, after open has returned.
    zel::io::IoResult<zel::fs::File> f =
        zel::fs::File::open(zel::path::Path(zel::Str(fixture().c_str(), fixture().size())));
    for (auto _ : state) {
        zel::io::IoResult<zel::fs::Metadata> m = f.value().metadata();
        benchmark::DoNotOptimize(m.value().len());
    }
}
BENCHMARK(BM_zel_file_metadata);

void BM_libc_statx_fd(benchmark::State& state) {
    int fd = ::open(fixture().c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        struct statx sx;
        // AT_EMPTY_PATH makes the call describe fd itself, so no name lookup is timed.
        benchmark::DoNotOptimize(::statx(fd, "", AT_EMPTY_PATH, 0xfff, &sx));
        benchmark::DoNotOptimize(sx.stx_size);
    }
    ::close(fd);
}
BENCHMARK(BM_libc_statx_fd);

void BM_libc_fstat64(benchmark::State& state) {
    int fd = ::open(fixture().c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        struct stat64 st;
        benchmark::DoNotOptimize(::fstat64(fd, &st));
        benchmark::DoNotOptimize(st.st_size);
    }
    ::close(fd);
}
BENCHMARK(BM_libc_fstat64);

void BM_zel_open_read(benchmark::State& state) {
    std::string p = fixture();
    zel::path::Path path(zel::Str(p.data(), p.size()));
    zel::u8 buf[64];
    for (auto _ : state) {
        zel::io::IoResult<zel::fs::File> f = zel::fs::File::open(path);
        // The 64-byte buffer is larger than the 16-byte file, so one read can take it all. f
        // leaves scope at the end of each iteration, so its cleanup is timed, as close is in the
        // peer.
        benchmark::DoNotOptimize(f.value().read(zel::BytesMut(buf, sizeof buf)).value());
    }
}
BENCHMARK(BM_zel_open_read);

void BM_libc_open_read(benchmark::State& state) {
    std::string p = fixture();
    char buf[64];
    for (auto _ : state) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buf, sizeof buf));
        ::close(fd);
    }
}
BENCHMARK(BM_libc_open_read);

}  // namespace

BENCHMARK_MAIN();
