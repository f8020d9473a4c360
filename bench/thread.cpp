// Threads against the C library's: spawn and join of an empty closure
// against pthread_create and pthread_join with the same stack size, and a
// park/unpark ping-pong between two threads against the same exchange
// written directly on two futex words.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "zel/system/thread/spawn.hpp"

namespace {

constexpr size_t STACK = size_t{2} << 20;  // the default of spawned threads

void BM_SpawnJoin(benchmark::State& state) {
    for (auto _ : state) {
        auto r = zel::thread::Builder().stack_size(STACK).spawn([] {});
        benchmark::DoNotOptimize(r.value().join().is_ok());
    }
}
BENCHMARK(BM_SpawnJoin)->UseRealTime();

void BM_PthreadCreateJoin(benchmark::State& state) {
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setstacksize(&a, STACK);
    for (auto _ : state) {
        pthread_t t;
        pthread_create(
            &t, &a, [](void*) -> void* { return nullptr; }, nullptr);
        pthread_join(t, nullptr);
    }
    pthread_attr_destroy(&a);
}
BENCHMARK(BM_PthreadCreateJoin)->UseRealTime();

// One round: the main thread wakes the partner, the partner wakes it back.
void BM_ParkUnparkPingPong(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::atomic<int> turn{0};  // 0 main's, 1 partner's
    zel::thread::Thread me = zel::thread::current::current();
    auto partner = zel::thread::spawn([&] {
        for (;;) {
            while (turn.load(std::memory_order_acquire) != 1) {
                if (stop.load(std::memory_order_acquire)) return;
                zel::thread::park();
            }
            turn.store(0, std::memory_order_release);
            me.unpark();
        }
    });
    const zel::thread::Thread& other = partner.thread();
    for (auto _ : state) {
        turn.store(1, std::memory_order_release);
        other.unpark();
        while (turn.load(std::memory_order_acquire) != 0) zel::thread::park();
    }
    stop.store(true, std::memory_order_release);
    other.unpark();
    (void)partner.join();
}
BENCHMARK(BM_ParkUnparkPingPong)->UseRealTime();

long futex(std::atomic<uint32_t>* w, int op, uint32_t v) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(w), op | FUTEX_PRIVATE_FLAG, v, nullptr, nullptr, 0);
}

// The same exchange on two words: each side sets the other's word and wakes
// it, then sleeps on its own until it is set.
void BM_FutexPingPong(benchmark::State& state) {
    std::atomic<uint32_t> to_partner{0}, to_main{0};
    std::atomic<bool> stop{false};
    pthread_t t;
    struct Ctx {
        std::atomic<uint32_t>*a, *b;
        std::atomic<bool>* stop;
    } ctx{&to_partner, &to_main, &stop};
    pthread_create(
        &t, nullptr,
        [](void* p) -> void* {
            auto* c = static_cast<Ctx*>(p);
            for (;;) {
                while (c->a->exchange(0, std::memory_order_acquire) == 0) {
                    if (c->stop->load(std::memory_order_acquire)) return nullptr;
                    futex(c->a, FUTEX_WAIT, 0);
                }
                c->b->store(1, std::memory_order_release);
                futex(c->b, FUTEX_WAKE, 1);
            }
        },
        &ctx);
    for (auto _ : state) {
        to_partner.store(1, std::memory_order_release);
        futex(&to_partner, FUTEX_WAKE, 1);
        while (to_main.exchange(0, std::memory_order_acquire) == 0) futex(&to_main, FUTEX_WAIT, 0);
    }
    stop.store(true, std::memory_order_release);
    to_partner.store(0);
    futex(&to_partner, FUTEX_WAKE, INT_MAX);
    pthread_join(t, nullptr);
}
BENCHMARK(BM_FutexPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
