// Reading the monotonic clock: Instant::now beside clock_gettime itself.
#include <benchmark/benchmark.h>
#include <ctime>

#include "zel/system/time.hpp"

// Times one clock read per iteration, two ways; DoNotOptimize keeps each result observable, so the
// compiler cannot drop the work being measured.
static void BM_InstantNow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zel::time::Instant::now());
}
BENCHMARK(BM_InstantNow);

static void BM_ClockGettime(benchmark::State& state) {
    for (auto _ : state) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_ClockGettime);

BENCHMARK_MAIN();
