// Copying a 256 MiB file: the kernel copy (copy_fds: copy_file_range here)
// beside a 64 KiB read/write loop; reading a 64 MiB file to its end beside
// read() into a buffer sized for it. The files live under TMPDIR (or
// /var/tmp, on disk) and are read once before timing, so they are cached.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"

namespace {

using namespace zel;

std::string bench_dir() {
    const char* d = getenv("TMPDIR");
    return d && *d ? d : "/var/tmp";
}

// A file of n bytes of a pattern, created once per size.
struct BenchFile {
    std::string path;
    explicit BenchFile(size_t n) {
        path = bench_dir() + "/zel_bench_io_XXXXXX";
        int fd = mkstemp(path.data());
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + i / 4093);
        for (size_t done = 0; done < n; done += chunk.size())
            if (write(fd, chunk.data(), std::min(chunk.size(), n - done)) < 0) abort();
        fsync(fd);
        close(fd);
        warm();
    }
    ~BenchFile() { unlink(path.c_str()); }
    void warm() const {
        int fd = open(path.c_str(), O_RDONLY);
        std::vector<char> buf(1 << 20);
        while (read(fd, buf.data(), buf.size()) > 0) {}
        close(fd);
    }
};

constexpr size_t COPY_SIZE = size_t{256} << 20;
constexpr size_t READ_SIZE = size_t{64} << 20;

struct CopyPair {
    BenchFile src{COPY_SIZE};
    std::string dst = bench_dir() + "/zel_bench_io_out_XXXXXX";
    int in, out;
    CopyPair() {
        out = mkstemp(dst.data());
        in = open(src.path.c_str(), O_RDONLY);
    }
    ~CopyPair() {
        close(in);
        close(out);
        unlink(dst.c_str());
    }
    void rewind() {
        lseek(in, 0, SEEK_SET);
        lseek(out, 0, SEEK_SET);
        if (ftruncate(out, 0) != 0) abort();
    }
};

void BM_Copy256MiB_KernelCopy(benchmark::State& state) {
    CopyPair p;
    for (auto _ : state) {
        p.rewind();
        io::IoResult<u64> r = sys::io::kernel_copy::linux_::copy_fds(p.in, p.out);
        if (r.is_err() || r.value() != COPY_SIZE) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * COPY_SIZE));
}
BENCHMARK(BM_Copy256MiB_KernelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy256MiB_ReadWriteLoop64KiB(benchmark::State& state) {
    CopyPair p;
    std::vector<char> buf(64 << 10);
    for (auto _ : state) {
        p.rewind();
        size_t total = 0;
        for (ssize_t n; (n = read(p.in, buf.data(), buf.size())) > 0; total += static_cast<size_t>(n))
            for (ssize_t off = 0; off < n;) off += write(p.out, buf.data() + off, static_cast<size_t>(n - off));
        if (total != COPY_SIZE) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * COPY_SIZE));
}
BENCHMARK(BM_Copy256MiB_ReadWriteLoop64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

BenchFile& read_file() {
    static BenchFile f(READ_SIZE);
    return f;
}

// As a file reads itself to its end: the size as hint, reserved once.
void BM_Read64MiB_ReadToEndWithHint(benchmark::State& state) {
    int raw = open(read_file().path.c_str(), O_RDONLY);
    sys::fd::unix_::FileDesc fd = sys::fd::unix_::FileDesc::from_raw_fd(raw);
    for (auto _ : state) {
        lseek(raw, 0, SEEK_SET);
        vec::Vec<u8> v;
        v.reserve(READ_SIZE);
        io::IoResult<usize> r = io::read::default_read_to_end(io::dyn_read(fd), &v, Option<usize>(READ_SIZE));
        if (r.is_err() || r.value() != READ_SIZE) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * READ_SIZE));
}
BENCHMARK(BM_Read64MiB_ReadToEndWithHint)->Unit(benchmark::kMillisecond)->UseRealTime();

// A descriptor's own read_to_end: no hint, an empty vector that grows.
void BM_Read64MiB_ReadToEndNoHint(benchmark::State& state) {
    int raw = open(read_file().path.c_str(), O_RDONLY);
    sys::fd::unix_::FileDesc fd = sys::fd::unix_::FileDesc::from_raw_fd(raw);
    for (auto _ : state) {
        lseek(raw, 0, SEEK_SET);
        vec::Vec<u8> v;
        io::IoResult<usize> r = fd.read_to_end(&v);
        if (r.is_err() || r.value() != READ_SIZE) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * READ_SIZE));
}
BENCHMARK(BM_Read64MiB_ReadToEndNoHint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: read() into a buffer allocated for the size, until the end.
void BM_Read64MiB_ReadIntoPresizedBuffer(benchmark::State& state) {
    int fd = open(read_file().path.c_str(), O_RDONLY);
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        char* buf = static_cast<char*>(malloc(READ_SIZE + 1));
        size_t total = 0;
        for (ssize_t n; (n = read(fd, buf + total, READ_SIZE + 1 - total)) > 0;) total += static_cast<size_t>(n);
        if (total != READ_SIZE) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buf);
        free(buf);
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * READ_SIZE));
}
BENCHMARK(BM_Read64MiB_ReadIntoPresizedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
