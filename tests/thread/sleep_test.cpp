// Sleep lengths against the monotonic clock as the test reads it itself:
// every sleep lasts at least its request, also while another thread keeps
// interrupting it with a signal whose handler does not restart calls.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "zel/system/thread/sleep.hpp"

namespace {

namespace tf = zel::thread::functions;

enum class Kind { Sleep, SleepMs, SleepUntil };

struct Case {
    const char* name;
    Kind kind;
    long long secs;  // for SleepMs: the request is secs * 1000 + nanos / 10^6 ms
    long nanos;
};

// Whole seconds with nanoseconds, and nanoseconds alone, for each function.
constexpr Case CASES[] = {
    {"sleep 30 ms", Kind::Sleep, 0, 30000000},
    {"sleep 1 s 20 ms", Kind::Sleep, 1, 20000000},
    {"sleep_ms 25", Kind::SleepMs, 0, 25000000},
    {"sleep_ms 1020", Kind::SleepMs, 1, 20000000},
    {"sleep_until +30 ms", Kind::SleepUntil, 0, 30000000},
    {"sleep_until +1 s 20 ms", Kind::SleepUntil, 1, 20000000},
};

struct timespec monotonic_now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

struct timespec add(struct timespec t, long long secs, long nanos) {
    t.tv_sec += secs;
    t.tv_nsec += nanos;
    if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        ++t.tv_sec;
    }
    return t;
}

bool not_before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

std::string show(const struct timespec& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
    return buf;
}

// Runs the case's sleep; returns the earliest time it may have ended at.
struct timespec run_case(const Case& c) {
    struct timespec start = monotonic_now();
    struct timespec earliest = add(start, c.secs, c.nanos);
    switch (c.kind) {
        case Kind::Sleep:
            tf::sleep(zel::time::Duration{static_cast<zel::u64>(c.secs), static_cast<zel::u32>(c.nanos)});
            break;
        case Kind::SleepMs: tf::sleep_ms(static_cast<zel::u32>(c.secs * 1000 + c.nanos / 1000000)); break;
        case Kind::SleepUntil:
            tf::sleep_until(zel::time::Instant{{earliest.tv_sec, static_cast<zel::u32>(earliest.tv_nsec)}});
            break;
    }
    return earliest;
}

TEST(SleepLength, LastsAtLeastTheRequest) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        struct timespec earliest = run_case(c);
        struct timespec end = monotonic_now();
        EXPECT_TRUE(not_before(end, earliest)) << "ended " << show(end) << ", earliest " << show(earliest);
    }
}

std::atomic<int> handled{0};
void on_signal(int) { handled.fetch_add(1, std::memory_order_relaxed); }

// Whether the thread is asleep in the kernel ('S' in its stat line).
bool asleep(pid_t tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    const char* close_paren = strrchr(buf, ')');
    return n > 0 && close_paren != nullptr && close_paren[1] == ' ' && close_paren[2] == 'S';
}

// While the calling thread sleeps, another thread sends it SIGUSR1 each time
// it finds it asleep, so the signals land inside the sleep's system call.
class Interrupted : public testing::Test {
protected:
    void SetUp() override {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the sleep sees EINTR
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_), 0);
    }
    void TearDown() override { sigaction(SIGUSR1, &old_, nullptr); }

    struct sigaction old_;
};

TEST_F(Interrupted, SignalsDoNotShortenTheSleep) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        handled = 0;
        std::atomic<bool> done{false};
        pthread_t sleeper = pthread_self();
        pid_t sleeper_tid = gettid();
        std::thread sender([&] {
            while (!done.load()) {
                if (asleep(sleeper_tid)) pthread_kill(sleeper, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        struct timespec earliest = run_case(c);
        struct timespec end = monotonic_now();
        done = true;
        sender.join();
        EXPECT_TRUE(not_before(end, earliest)) << "ended " << show(end) << ", earliest " << show(earliest);
        EXPECT_GT(handled.load(), 0);
    }
}

}  // namespace
