// peers: absl_synchronization
// The locks side by side with their peers, in one run: uncontended mutex
// lock+unlock against pthread_mutex and absl::Mutex; one counter
// incremented by 4 and 8 threads under each mutex; reader-writer read
// lock+unlock against pthread_rwlock (one thread, and four readers); a
// condition-variable ping-pong between two threads against pthread_cond;
// the completed fast path of Once against pthread_once and absl::call_once.
#include <absl/base/call_once.h>
#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "zel/system/sync/nonpoison/condvar.hpp"
#include "zel/system/sync/nonpoison/mutex.hpp"
#include "zel/system/sync/once.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace {

// The three mutexes behind one interface.
struct ZelMutex {
    zel::sys::sync::mutex::futex::Mutex m;
    // The benchmarks call lock and unlock in pairs themselves; there is no guard that would
    // release on an early exit.
    void lock() { m.lock(); }
    void unlock() { m.unlock(); }
};
struct PthreadMutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    void lock() { pthread_mutex_lock(&m); }
    void unlock() { pthread_mutex_unlock(&m); }
};
struct AbslMutex {
    absl::Mutex m;
    void lock() { m.Lock(); }
    void unlock() { m.Unlock(); }
};

template <typename M> void BM_MutexUncontended(benchmark::State& state) {
    // A static in a template exists once per M, so each mutex type gets its own object, reused
    // whenever the benchmark function is called again.
    static M m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_MutexUncontended<ZelMutex>)->Name("mutex_uncontended/zel");
BENCHMARK(BM_MutexUncontended<PthreadMutex>)->Name("mutex_uncontended/pthread");
BENCHMARK(BM_MutexUncontended<AbslMutex>)->Name("mutex_uncontended/absl");

// Every thread increments one shared counter under the lock; the time is
// per increment of one thread, wall clock.
template <typename M> void BM_MutexContended(benchmark::State& state) {
    // The benchmark function runs once in each thread, so the lock and the counter must be static
    // to be shared; as locals, each thread would have its own and nothing would contend.
    static M m;
    static long counter = 0;
    for (auto _ : state) {
        m.lock();
        // A plain long is enough because the increment happens only while m is held.
        ++counter;
        m.unlock();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MutexContended<ZelMutex>)->Name("mutex_contended/zel")->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexContended<PthreadMutex>)->Name("mutex_contended/pthread")->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexContended<AbslMutex>)->Name("mutex_contended/absl")->Threads(4)->Threads(8)->UseRealTime();

struct ZelRwLock {
    zel::sys::sync::rwlock::futex::RwLock l;
    void read() { l.read(); }
    void read_unlock() { l.read_unlock(); }
};
struct PthreadRwLock {
    pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
    void read() { pthread_rwlock_rdlock(&l); }
    void read_unlock() { pthread_rwlock_unlock(&l); }
};
struct AbslRwLock {
    // absl::Mutex is itself a reader-writer lock, so the same type serves here through its shared
    // mode.
    absl::Mutex m;
    void read() { m.ReaderLock(); }
    void read_unlock() { m.ReaderUnlock(); }
};

// Nothing here takes the write lock, so readers never wait for a writer. With four threads the
// cost is that of updating the shared lock state from several threads at once.
template <typename L> void BM_ReadLock(benchmark::State& state) {
    static L l;
    for (auto _ : state) {
        l.read();
        l.read_unlock();
    }
}
BENCHMARK(BM_ReadLock<ZelRwLock>)->Name("rwlock_read/zel")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ReadLock<PthreadRwLock>)->Name("rwlock_read/pthread")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ReadLock<AbslRwLock>)->Name("rwlock_read/absl")->Threads(1)->Threads(4)->UseRealTime();

// One iteration is a round trip: the benchmark thread sets turn 1 and
// waits for the partner to set it back to 0.
void BM_CondvarPingPongZel(benchmark::State& state) {
    // The guarded int says whose move it is: 0 the benchmark thread's, 1 the partner's, 2 stop.
    // The partner captures m and cv by reference, so it must be joined before they go out of
    // scope.
    zel::sync::nonpoison::Mutex<int> m(0);
    zel::sync::nonpoison::Condvar cv;
    std::thread partner([&] {
        auto g = m.lock();
        for (;;) {
            cv.wait_while(g, [](int& t) { return t == 0; });
            // Tested after the wait, because both 1 and 2 end it and only 1 asks for an answer.
            if (*g == 2) return;
            *g = 0;
            cv.notify_one();
        }
    });
    for (auto _ : state) {
        auto g = m.lock();
        *g = 1;
        cv.notify_one();
        cv.wait_while(g, [](int& t) { return t != 0; });
    }
    {
        // The last round ended with the value back at 0, so 2 overwrites no pending move. The
        // block releases the guard before join; if it were still held, the partner could not
        // retake the mutex to see the 2, and join would never return.
        auto g = m.lock();
        *g = 2;
        cv.notify_one();
    }
    partner.join();
}
// The benchmark thread sleeps while the partner runs, so its CPU time would miss part of the round
// trip; wall time covers it.
BENCHMARK(BM_CondvarPingPongZel)->Name("condvar_pingpong/zel")->UseRealTime();

void BM_CondvarPingPongPthread(benchmark::State& state) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
    // Same meaning as the int above: 0, 1 or 2 for stop. It is a plain int because it is read and
    // written only with m held.
    int turn = 0;
    std::thread partner([&] {
        // The partner holds m from here to the end and gives it up only inside pthread_cond_wait.
        // The loop around that wait copes with spurious wakeups, and with a signal sent before the
        // partner started: turn is then already 1 and it does not wait.
        pthread_mutex_lock(&m);
        for (;;) {
            while (turn == 0) pthread_cond_wait(&cv, &m);
            // Leaves by break, not return, so that the unlock after the loop is reached.
            if (turn == 2) break;
            turn = 0;
            pthread_cond_signal(&cv);
        }
        pthread_mutex_unlock(&m);
    });
    for (auto _ : state) {
        pthread_mutex_lock(&m);
        turn = 1;
        pthread_cond_signal(&cv);
        while (turn != 0) pthread_cond_wait(&cv, &m);
        pthread_mutex_unlock(&m);
    }
    pthread_mutex_lock(&m);
    turn = 2;
    pthread_cond_signal(&cv);
    // Unlocked before join, since the partner needs m to return from its wait.
    pthread_mutex_unlock(&m);
    partner.join();
}
BENCHMARK(BM_CondvarPingPongPthread)->Name("condvar_pingpong/pthread")->UseRealTime();

// Uses an explicit CondVar with the same loops as the pthread version, so the two exchange the
// same sequence of signals and waits.
void BM_CondvarPingPongAbsl(benchmark::State& state) {
    absl::Mutex m;
    absl::CondVar cv;
    int turn = 0;
    std::thread partner([&] {
        m.Lock();
        for (;;) {
            while (turn == 0) cv.Wait(&m);
            if (turn == 2) break;
            turn = 0;
            cv.Signal();
        }
        m.Unlock();
    });
    for (auto _ : state) {
        m.Lock();
        turn = 1;
        cv.Signal();
        while (turn != 0) cv.Wait(&m);
        m.Unlock();
    }
    m.Lock();
    turn = 2;
    cv.Signal();
    m.Unlock();
    partner.join();
}
BENCHMARK(BM_CondvarPingPongAbsl)->Name("condvar_pingpong/absl")->UseRealTime();

// A completed one-time initialisation asked again and again.
void BM_OnceDoneZel(benchmark::State& state) {
    // Static, so the flag stays completed when the function is called again with more iterations.
    // Only the very first iteration runs the lambda and v stays 1; the rest measure the check
    // alone.
    static zel::sync::once::Once once;
    static int v = 0;
    for (auto _ : state) {
        once.call_once([] { ++v; });
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OnceDoneZel)->Name("once_completed/zel");

void BM_OnceDonePthread(benchmark::State& state) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    static int v = 0;
    for (auto _ : state) {
        // pthread_once takes a plain function pointer, so the lambda may capture nothing; it can
        // still reach v because v is static.
        pthread_once(&once, [] { ++v; });
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OnceDonePthread)->Name("once_completed/pthread");

void BM_OnceDoneAbsl(benchmark::State& state) {
    static absl::once_flag once;
    static int v = 0;
    for (auto _ : state) {
        absl::call_once(once, [] { ++v; });
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OnceDoneAbsl)->Name("once_completed/absl");

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the absl setting, which holds for the whole
// process, is made before a benchmark runs.
int main(int argc, char** argv) {
    // Measured as the lock it is, without the debugging machinery.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; anything left over ends the program
    // with status 1 before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
