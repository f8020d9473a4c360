// The cost of a catch site around code that does not panic, against a plain
// call, and of a caught panic round trip, against a C++ throw and catch
// through the same number of frames. A no-op hook keeps the report out of
// the measurement.
#include <benchmark/benchmark.h>

#include <new>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/panicking/panicking.hpp"

namespace {

__attribute__((noinline)) int work(int x) {
    benchmark::DoNotOptimize(x);
    return x + 1;
}

void BM_PlainCall(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) x = work(x);
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_PlainCall);

void BM_CatchUnwindNoPanic(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        auto r = zel::catch_unwind([&] { return work(x); });
        x = r.value();
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_CatchUnwindNoPanic);

// The same pair without the chain from one call's result to the next
// call's argument: the loop above measures the latency of passing x through
// the catch frame's memory, this one the calls' throughput.
void BM_PlainCallIndependent(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(work(++i));
}
BENCHMARK(BM_PlainCallIndependent);

void BM_CatchUnwindIndependent(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        auto r = zel::catch_unwind([&] { return work(i); });
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_CatchUnwindIndependent);

// The floor of any catch site that is not inlined into its caller: the
// callable reached through an out-of-line call of a function pointer.
__attribute__((noinline)) int call_through(void (*f)(void*), void* data) {
    f(data);
    benchmark::ClobberMemory();
    return 0;
}

void BM_OutOfLineCall(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        struct D {
            int* x;
            int out;
        } d{&x, 0};
        call_through(
            [](void* p) {
                auto* d = static_cast<D*>(p);
                d->out = work(*d->x);
            },
            &d);
        x = d.out;
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_OutOfLineCall);

struct Quiet {
    void operator()(const zel::panicking::PanicHookInfo*) const {}
};

void install_quiet_hook() {
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(Quiet), alignof(Quiet)});
    zel::panicking::set_hook(zel::panicking::HookFn{
        new (mem) Quiet{}, &zel::FnTableOf<Quiet, void, const zel::panicking::PanicHookInfo*>::table});
}

struct Frame {
    int* sink;
    ~Frame() { benchmark::DoNotOptimize(*sink); }
};

__attribute__((noinline)) void panic_at_depth(int depth, int* sink) {
    Frame f{sink};
    if (depth == 0) zel::panicking::panic("benchmark", ZEL_HERE());
    if (depth > 0) panic_at_depth(depth - 1, sink);
}

__attribute__((noinline)) void throw_at_depth(int depth, int* sink) {
    Frame f{sink};
    if (depth == 0) throw 1;
    throw_at_depth(depth - 1, sink);
}

void BM_CaughtPanic(benchmark::State& state) {
    install_quiet_hook();
    int depth = static_cast<int>(state.range(0));
    int sink = 0;
    for (auto _ : state) {
        auto r = zel::catch_unwind([&] { panic_at_depth(depth, &sink); });
        benchmark::DoNotOptimize(r.is_err());
    }
    (void)zel::panicking::take_hook();
}
BENCHMARK(BM_CaughtPanic)->Arg(1)->Arg(10);

void BM_CxxThrowCatch(benchmark::State& state) {
    int depth = static_cast<int>(state.range(0));
    int sink = 0;
    for (auto _ : state) {
        bool caught = false;
        try {
            throw_at_depth(depth, &sink);
        } catch (...) {
            caught = true;
        }
        benchmark::DoNotOptimize(caught);
    }
}
BENCHMARK(BM_CxxThrowCatch)->Arg(1)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
