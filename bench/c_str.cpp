// The NUL search of C strings (CStr::from_bytes_until_nul over the one byte
// search) against the C library's strlen and memchr, for strings from a
// few bytes to 64 KiB, at an aligned start and one byte past it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "zel/base/ffi/c_str.hpp"

namespace {

// len non-NUL bytes and a NUL, starting `offset` bytes past a 64-byte
// boundary.
struct Text {
    unsigned char* block;
    unsigned char* data;
};

Text make(size_t len, size_t offset) {
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(64, (len + offset + 64) / 64 * 64 + 64));
    std::memset(p, 'x', len + offset);
    p[offset + len] = 0;
    return Text{p, p + offset};
}

void args(benchmark::internal::Benchmark* b) {
    for (int offset : {0, 1})
        for (int len : {7, 15, 64, 1024, 65536}) b->Args({len, offset});
}

void BM_zel_until_nul(benchmark::State& state) {
    size_t len = static_cast<size_t>(state.range(0));
    Text t = make(len, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.data);
        auto r = zel::ffi::c_str::CStr::from_bytes_until_nul(zel::Bytes(t.data, len + 1));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len + 1));
    std::free(t.block);
}
BENCHMARK(BM_zel_until_nul)->Apply(args);

void BM_glibc_memchr(benchmark::State& state) {
    size_t len = static_cast<size_t>(state.range(0));
    Text t = make(len, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.data);
        benchmark::DoNotOptimize(std::memchr(t.data, 0, len + 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len + 1));
    std::free(t.block);
}
BENCHMARK(BM_glibc_memchr)->Apply(args);

void BM_glibc_strlen(benchmark::State& state) {
    size_t len = static_cast<size_t>(state.range(0));
    Text t = make(len, static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.data);
        benchmark::DoNotOptimize(std::strlen(reinterpret_cast<const char*>(t.data)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len + 1));
    std::free(t.block);
}
BENCHMARK(BM_glibc_strlen)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
