// One-time initialisation on one futex word. A new Once holds INCOMPLETE
// (3), not zero: zero is COMPLETE, so the inline fast path is one acquire
// load compared with 0.
#pragma once

#include <atomic>

#include "zel/base/core/dyn.hpp"

namespace zel::sys::sync::once::futex {

inline constexpr u32 COMPLETE = 0;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 POISONED = 2;
inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 QUEUED = 4;
inline constexpr u32 STATE_MASK = 3;

// Handed to the initialisation closure.
struct OnceState {
    bool poisoned;       // the run takes over from a poisoned state
    u32 set_state_to;    // stored when the closure returns normally
    void poison() { set_state_to = POISONED; }
};

struct Once {
    std::atomic<u32> state{INCOMPLETE};

    bool is_completed() const { return state.load(std::memory_order_acquire) == COMPLETE; }

    // Runs f once; with ignore_poisoning a poisoned Once runs f again.
    template <typename F>
    void call(bool ignore_poisoning, F&& f) {
        if (ZEL_LIKELY(is_completed())) return;
        auto fn = [&f](OnceState* s) { f(s); };
        call_slow(ignore_poisoning, dyn_fn<void, OnceState*>(fn));
    }

    // The slow path, out of line in the library.
    void call_slow(bool ignore_poisoning, DynFn<void, OnceState*> f);
};

}  // namespace zel::sys::sync::once::futex
