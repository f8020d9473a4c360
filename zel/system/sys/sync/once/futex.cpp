#include "zel/system/sys/sync/once/futex.hpp"

#include "zel/base/panicking.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"

namespace zel::sys::sync::once::futex {

using sys::sync::futex::unix::futex_wait;
using sys::sync::futex::unix::futex_wake_all;

namespace {

// Stores the final state and wakes sleepers on every way out of the closure,
// unwinding included: its default final state is POISONED.
struct CompletionGuard {
    std::atomic<u32>* state;
    u32 set_state_on_drop_to;
    ~CompletionGuard() {
        u32 old = state->exchange(set_state_on_drop_to, std::memory_order_release);
        if (old & QUEUED) futex_wake_all(state);
    }
};

}  // namespace

void Once::call_slow(bool ignore_poisoning, DynFn<void, OnceState*> f) {
    u32 s = state.load(std::memory_order_acquire);
    for (;;) {
        u32 st = s & STATE_MASK;
        if (st == COMPLETE) return;
        if (st == POISONED && !ignore_poisoning)
            panicking::panic("Once instance has previously been poisoned", ZEL_HERE());
        if (st == INCOMPLETE || st == POISONED) {
            u32 next = RUNNING | (s & QUEUED);
            if (!state.compare_exchange_weak(s, next, std::memory_order_acquire, std::memory_order_acquire))
                continue;
            CompletionGuard guard{&state, POISONED};
            OnceState os{st == POISONED, COMPLETE};
            f.vtable->call_mut(f.data, &os);
            guard.set_state_on_drop_to = os.set_state_to;
            return;
        }
        // RUNNING: mark that we sleep, then wait for the runner.
        if (!(s & QUEUED)) {
            if (!state.compare_exchange_weak(s, s | QUEUED, std::memory_order_relaxed, std::memory_order_acquire))
                continue;
            s |= QUEUED;
        }
        futex_wait(&state, s);
        s = state.load(std::memory_order_acquire);
    }
}

}  // namespace zel::sys::sync::once::futex
