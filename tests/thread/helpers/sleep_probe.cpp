// A program as the Ovel compiler emits it (main through the runtime entry)
// that sleeps in the way its first argument names, for tests that watch it
// from outside: its system calls under strace, its panic report. Each step
// is bracketed by "enter=NAME" and "leave=NAME" lines written to the report
// descriptor, so a trace shows which calls a step made; facts go there as
// "key=value" lines.
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "support/probe.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/thread/sleep.hpp"

namespace tf = zel::thread::functions;
using zel::time::Duration;
using zel::time::Instant;

namespace {

using zel_test::report;
std::string mode;

template <typename F> void step(const std::string& name, F f) {
    report("enter=" + name);
    f();
    report("leave=" + name);
}

// The request of a step as strace spells a timespec.
void request(const std::string& name, int64_t secs, long nanos) {
    report("request=" + name + " {tv_sec=" + std::to_string(secs) + ", tv_nsec=" + std::to_string(nanos) + "}");
}

Instant now_plus(long nanos) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_nsec += nanos;
    if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        ++t.tv_sec;
    }
    return Instant{{t.tv_sec, static_cast<zel::u32>(t.tv_nsec)}};
}

int run() {
    report("tid=" + std::to_string(::syscall(SYS_gettid)));
    if (mode == "zero") {
        // Nothing to wait for: no system call at all.
        step("sleep", [] { tf::sleep(Duration::zero()); });
        step("sleep_ms", [] { tf::sleep_ms(0); });
        step("sleep_until", [] { tf::sleep_until(Instant{{-1, 0}}); });
        step("sleep_until_min", [] { tf::sleep_until(Instant{{INT64_MIN, 999999999}}); });
        return 0;
    }
    if (mode == "calls") {
        request("sleep", 0, 2000000);
        step("sleep", [] { tf::sleep(Duration{0, 2000000}); });
        request("sleep_ms", 0, 3000000);
        step("sleep_ms", [] { tf::sleep_ms(3); });
        Instant d = now_plus(2000000);
        request("sleep_until", d.t.tv_sec, d.t.tv_nsec);
        step("sleep_until", [d] { tf::sleep_until(d); });
        step("yield_now", [] { tf::yield_now(); });
        return 0;
    }
    // The kernel refuses a nanosecond field of 10^9: the assertions' texts.
    if (mode == "until_invalid") {
        tf::sleep_until(Instant{{0, 1000000000}});
        report("returned");
        return 0;
    }
    if (mode == "sleep_invalid") {
        tf::sleep(Duration{0, 1000000000});
        report("returned");
        return 0;
    }
    report("unknown mode");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    return zel_test::run_as_main(argc, argv, [] { return run(); });
}
