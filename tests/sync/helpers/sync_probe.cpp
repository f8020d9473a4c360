// Runs one scenario of the raw primitives for a test that watches the
// futex calls from outside (strace). Uses only libzel.so's exported slow
// paths and the inline fast paths. Reports "name=address" lines and the
// scenario's own facts on descriptor 9.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "zel/system/sys/sync/condvar/futex.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"
#include "zel/system/sys/sync/once/futex.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"
#include "zel/system/sys/sync/thread_parking/futex.hpp"

using namespace zel::sys::sync;

namespace {

FILE* report = nullptr;

void addr(const char* name, const void* p) { fprintf(report, "%s=%p\n", name, p); }

// Waits until the word holds v, then until the waiter is really in the
// kernel: its thread state turns to sleeping.
bool thread_sleeps(pid_t tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    for (int i = 0; i < 100000; ++i) {
        FILE* f = fopen(path, "r");
        if (f != nullptr) {
            char buf[512] = {};
            size_t n = fread(buf, 1, sizeof buf - 1, f);
            fclose(f);
            const char* close_paren = strrchr(buf, ')');
            if (n > 0 && close_paren != nullptr && close_paren[1] == ' ' && close_paren[2] == 'S') return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void wait_word(const std::atomic<zel::u32>& w, zel::u32 v) {
    while (w.load() != v) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// A second thread sleeps in the contended lock; our unlock hands over. The
// sleeper then keeps the lock, so the only unlock is ours.
int mutex_handover() {
    static mutex::futex::Mutex m;
    addr("mutex", &m.futex);
    m.lock();
    std::atomic<pid_t> tid{0};
    std::thread b([&] {
        tid = gettid();
        m.lock();
    });
    wait_word(m.futex, mutex::futex::CONTENDED);
    while (tid == 0) std::this_thread::yield();
    if (!thread_sleeps(tid)) return 2;
    m.unlock();
    b.join();
    fprintf(report, "final=%u\n", m.futex.load());
    return 0;
}

// Reader 1 holds the lock, a writer waits, reader 2 arrives and waits;
// reader 1 leaves: the writer is woken first, then the readers by the
// writer's unlock.
int rwlock_writer_first() {
    static rwlock::futex::RwLock l;
    addr("state", &l.state);
    addr("notify", &l.writer_notify);
    l.read();
    std::atomic<pid_t> wtid{0}, rtid{0};
    std::thread w([&] {
        wtid = gettid();
        l.write();
        l.write_unlock();
    });
    wait_word(l.state, rwlock::futex::WRITERS_WAITING | 1);
    while (wtid == 0) std::this_thread::yield();
    if (!thread_sleeps(wtid)) return 2;
    std::thread r([&] {
        rtid = gettid();
        l.read();
        l.read_unlock();
    });
    wait_word(l.state, rwlock::futex::READERS_WAITING | rwlock::futex::WRITERS_WAITING | 1);
    while (rtid == 0) std::this_thread::yield();
    if (!thread_sleeps(rtid)) return 2;
    l.read_unlock();
    w.join();
    r.join();
    return 0;
}

// Timed waits: no deadline for an overflowing duration (woken by us), an
// absolute monotonic deadline otherwise.
int timeouts() {
    static thread_parking::futex::Parker unbounded;
    addr("word", &unbounded.state);
    std::atomic<pid_t> tid{0};
    std::thread t([&] {
        tid = gettid();
        unbounded.park_timeout(zel::time::Duration::max());
    });
    while (tid == 0) std::this_thread::yield();
    // Parked first: a new thread can sleep elsewhere before it parks (a
    // lock of the C library), and an unpark then would find it awake.
    wait_word(unbounded.state, thread_parking::futex::PARKED);
    if (!thread_sleeps(tid)) return 2;
    unbounded.unpark();
    t.join();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(report, "now=%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    fflush(report);
    static thread_parking::futex::Parker p;
    addr("parker", &p.state);
    p.park_timeout(zel::time::Duration::from_millis(1500));
    return 0;
}

// Notifications make their call whether or not anybody waits.
int condvar_notify() {
    static condvar::futex::Condvar c;
    addr("condvar", &c.futex);
    c.notify_one();
    c.notify_all();
    return 0;
}

// Waiters of a running Once are all woken by the end of the run.
int once_waiters() {
    static once::futex::Once o;
    addr("once", &o.state_and_queued);
    std::atomic<bool> release{false};
    std::atomic<pid_t> tids[2] = {0, 0};
    std::thread runner([&] {
        o.call(false, [&](once::futex::OnceState*) {
            while (!release) std::this_thread::yield();
        });
    });
    wait_word(o.state_and_queued, once::futex::RUNNING);
    std::thread w1([&] {
        tids[0] = gettid();
        o.call(false, [](once::futex::OnceState*) {});
    });
    std::thread w2([&] {
        tids[1] = gettid();
        o.call(false, [](once::futex::OnceState*) {});
    });
    for (auto& t : tids) {
        while (t == 0) std::this_thread::yield();
        if (!thread_sleeps(t)) return 2;
    }
    release = true;
    runner.join();
    w1.join();
    w2.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    report = fdopen(9, "w");
    if (report == nullptr || argc != 2) return 100;
    std::string s = argv[1];
    int rc = s == "mutex"     ? mutex_handover()
             : s == "rwlock"  ? rwlock_writer_first()
             : s == "timeout" ? timeouts()
             : s == "condvar" ? condvar_notify()
             : s == "once"    ? once_waiters()
                              : 100;
    fclose(report);
    return rc;
}
