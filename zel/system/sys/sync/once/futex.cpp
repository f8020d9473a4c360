/*
 * Lets one thread run an initialisation closure while others sleep on the same word. call claims
 * the word by compare-exchange and runs the closure under a CompletionGuard, which publishes the
 * final state. Threads that find a run in progress set QUEUED, sleep, and judge the word afresh
 * after waking. The acquire loads pair with the guard's release exchange, so whoever sees COMPLETE
 * also sees what the closure wrote.
 */
#include "zel/system/sys/sync/once/futex.hpp"

#include "zel/base/panicking.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"

namespace zel::sys::sync::once::futex {

using sys::sync::futex::unix_::futex_wait;
using sys::sync::futex::unix_::futex_wake_all;

namespace {

// Stores the final state and wakes sleepers on every way out of the
// closure, unwinding included: its default final state is POISONED, so a
// closure that unwinds leaves the Once poisoned.
struct CompletionGuard {
    std::atomic<u32>* state;
    u32 set_state_on_drop_to;
    ~CompletionGuard() {
        // The exchange also clears QUEUED, so only the old value tells whether to wake: RUNNING |
        // QUEUED is 5, and 5 & 4 is nonzero.
        u32 old = state->exchange(set_state_on_drop_to, std::memory_order_release);
        if (old & QUEUED) futex_wake_all(state);
    }
};

[[noreturn]] ZEL_COLD void poisoned(const panic::Location* caller) {
    panicking::panic("Once instance has previously been poisoned", caller);
}

}  // namespace

void Once::call(bool ignore_poisoning, InitFn f, const panic::Location* caller) {
    u32 s = state_and_queued.load(std::memory_order_acquire);
    for (;;) {
        u32 st = s & STATE_MASK;
        if (st == COMPLETE) return;
        if (st == POISONED && !ignore_poisoning) poisoned(caller);
        if (st == INCOMPLETE || st == POISONED) {
            // Keep the queued bit: sleepers of an earlier run still wait.
            if (!state_and_queued.compare_exchange_weak(s, RUNNING | (s & QUEUED), std::memory_order_acquire,
                                                        std::memory_order_acquire))
                continue;
            CompletionGuard guard{&state_and_queued, POISONED};
            // st still holds the state from before the claim, so the closure can learn that an
            // earlier run failed.
            OnceState os{st == POISONED, COMPLETE};
            f.vtable->call_mut(f.data, &os);
            // Reached only on a normal return; poison() may have replaced COMPLETE by then.
            guard.set_state_on_drop_to = os.set_state_to;
            return;
        }
        // Running: announce that we sleep, then wait for the runner.
        if (!(s & QUEUED)) {
            // A failed exchange reloads s, so the loop judges the new state.
            if (!state_and_queued.compare_exchange_weak(s, s | QUEUED, std::memory_order_acquire,
                                                        std::memory_order_acquire))
                continue;
        }
        futex_wait(&state_and_queued, RUNNING | QUEUED, None);
        s = state_and_queued.load(std::memory_order_acquire);
    }
}

void Once::wait(bool ignore_poisoning, const panic::Location* caller) {
    u32 s = state_and_queued.load(std::memory_order_acquire);
    for (;;) {
        u32 st = s & STATE_MASK;
        if (st == COMPLETE) return;
        if (st == POISONED && !ignore_poisoning) poisoned(caller);
        if (!(s & QUEUED)) {
            if (!state_and_queued.compare_exchange_weak(s, s | QUEUED, std::memory_order_acquire,
                                                        std::memory_order_acquire))
                continue;
        }
        // st may be INCOMPLETE here, which makes the expected word 3 | 4 = 7. A runner's claim
        // turns it into 5 without a wake; its guard wakes the sleeper later.
        futex_wait(&state_and_queued, st | QUEUED, None);
        s = state_and_queued.load(std::memory_order_acquire);
    }
}

ExclusiveState Once::state() const {
    switch (state_and_queued.load(std::memory_order_relaxed)) {
        case INCOMPLETE: return ExclusiveState::Incomplete;
        case POISONED: return ExclusiveState::Poisoned;
        case COMPLETE: return ExclusiveState::Complete;
        default: panicking::panic("internal error: entered unreachable code: invalid Once state", ZEL_HERE());
    }
}

}  // namespace zel::sys::sync::once::futex
