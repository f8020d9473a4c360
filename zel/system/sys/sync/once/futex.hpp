// One-time initialisation on one futex word: bits 0-1 the state, bit 2 the
// queued flag (threads sleep on the word). A new Once holds INCOMPLETE (3),
// not zero: zero is COMPLETE, so the inline fast path is one acquire load
// compared with 0, and a zero-filled Once would wrongly read as done.
#pragma once

#include <atomic>
#include <source_location>
#include <type_traits>

#include "zel/base/core/dyn.hpp"
#include "zel/base/panic/location.hpp"

namespace zel::sys::sync::once::futex {

inline constexpr u32 COMPLETE = 0;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 POISONED = 2;
inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 QUEUED = 4;
inline constexpr u32 STATE_MASK = 3;

// Handed to the initialisation closure.
struct OnceState {
    bool poisoned;     // the run takes over from a poisoned state
    u32 set_state_to;  // stored when the closure returns normally

    bool is_poisoned() const { return poisoned; }
    // Ends the run as failed: the Once is left poisoned, not complete.
    void poison() { set_state_to = POISONED; }
};

// The state of a Once that nobody else can reach (being dropped or
// borrowed exclusively).
enum class ExclusiveState : u8 { Incomplete = 0, Poisoned = 1, Complete = 2 };

// The caller's position as a panic location, for panics reported where the
// public method was called.
inline panic::Location location_of(const std::source_location& l) {
    return panic::Location{Str(l.file_name(), __builtin_strlen(l.file_name())), l.line(), l.column()};
}

using InitFn = DynFn<void, OnceState*>;

struct Once {
    std::atomic<u32> state_and_queued{INCOMPLETE};

    bool is_completed() const { return state_and_queued.load(std::memory_order_acquire) == COMPLETE; }

    // Runs f (called as f(OnceState*)) unless the Once is complete; a
    // poisoned Once panics unless ignore_poisoning.
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, InitFn>)
    void call(bool ignore_poisoning, F&& f, std::source_location at = std::source_location::current()) {
        if (ZEL_LIKELY(is_completed())) return;
        panic::Location loc = location_of(at);
        call(ignore_poisoning, dyn_fn<void, OnceState*>(f), &loc);
    }

    // The slow path, out of line in the library: f's call-mut runs at most
    // once per successful run.
    ZEL_API ZEL_COLD void call(bool ignore_poisoning, InitFn f, const panic::Location* caller)
        ZEL_LINK("_ZN3zel3sys4sync4once5futex4Once4callE");
    // Blocks until the Once is complete; with ignore_poisoning a poisoned
    // Once is waited on as if it were running, else it panics.
    ZEL_API ZEL_COLD void wait(bool ignore_poisoning, const panic::Location* caller)
        ZEL_LINK("_ZN3zel3sys4sync4once5futex4Once4waitE");

    // Only for exclusive access: panics on a running or queued word.
    ZEL_API ExclusiveState state() const ZEL_LINK("_ZN3zel3sys4sync4once5futex4Once5stateE");
    void set_state(ExclusiveState s) {
        static constexpr u32 words[] = {INCOMPLETE, POISONED, COMPLETE};
        state_and_queued.store(words[static_cast<u8>(s)], std::memory_order_relaxed);
    }
};
static_assert(sizeof(Once) == 4);

}  // namespace zel::sys::sync::once::futex
