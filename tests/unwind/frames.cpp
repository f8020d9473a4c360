// Compiled to assembly with the personality renamed; see frames.hpp. Built
// as C++14 for the throw(int) list of filter_frame.
#include "frames.hpp"

namespace {
int events[64];
int count;

// Counts on past 64 without storing, so frames_count can exceed the slots; frames_event must be
// given an index below both count and 64.
void append(int id) {
    if (count < 64) events[count] = id;
    ++count;
}

struct Guard {
    int id;
    ~Guard() { append(id); }
};
}  // namespace

extern "C" {
void frames_cleanups(int depth, RaiseFn raise, void* ctx);
}

namespace {
__attribute__((noinline)) void noexcept_frame(RaiseFn raise, void* ctx) noexcept { frames_cleanups(2, raise, ctx); }

#pragma GCC diagnostic ignored "-Wdeprecated"
__attribute__((noinline)) void filter_frame(RaiseFn raise, void* ctx) throw(int) { frames_cleanups(1, raise, ctx); }
}  // namespace

extern "C" {

void frames_reset() { count = 0; }
int frames_count() { return count; }
int frames_event(int i) { return events[i]; }

// The guard is destroyed as the frame is left, by return or unwinding, so a depth of 3 records 1,
// 2, 3; noinline keeps the calls as separate frames.
__attribute__((noinline)) void frames_cleanups(int depth, RaiseFn raise, void* ctx) {
    Guard g{depth};
    if (depth > 1) frames_cleanups(depth - 1, raise, ctx);
    else raise(ctx);
}

// When raise throws, the guards run before the handler, giving 1, 2, 10, 99; a normal return gives
// 1, 2, 10 and the result 0.
__attribute__((noinline)) int frames_catch_all(RaiseFn raise, void* ctx) {
    try {
        Guard g{10};
        frames_cleanups(2, raise, ctx);
    } catch (...) {
        append(99);
        return 1;
    }
    return 0;
}

void frames_noexcept(RaiseFn raise, void* ctx) { noexcept_frame(raise, ctx); }
void frames_filter(RaiseFn raise, void* ctx) { filter_frame(raise, ctx); }
}
