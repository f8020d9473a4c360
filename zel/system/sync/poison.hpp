// Lock poisoning: a lock whose guard was released while its thread was
// panicking is marked, so later holders learn that the data may be half
// updated. The lock operations then answer a PoisonError that still carries
// the guard; callers decide whether to go on.
#pragma once

#include <atomic>
#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/system/panicking/panic_count.hpp"

namespace zel::sync::poison {

// Every poisoning decision asks here.
inline bool thread_panicking() { return panicking::panic_count::is_panicking(); }

// Held by a guard: whether its thread was already panicking when it locked.
// A guard taken during a panic does not poison when it is released in it.
struct Guard {
    bool panicking;
};

// The one-byte flag after the raw lock words.
struct Flag {
    std::atomic<bool> failed{false};

    bool get() const { return failed.load(std::memory_order_relaxed); }
    void clear() { failed.store(false, std::memory_order_relaxed); }
    Guard guard() const { return Guard{thread_panicking()}; }
    // Poisons when the guard was taken outside a panic and is released in one.
    void done(const Guard& g) {
        if (!g.panicking && thread_panicking()) failed.store(true, std::memory_order_relaxed);
    }
};
static_assert(sizeof(Flag) == 1);

// A lock result whose lock was poisoned; it carries what the lock gave.
template <typename G> struct PoisonError {
    G guard;

    G into_inner() { return std::move(guard); }
    G& get_ref() { return guard; }
    G& get_mut() { return guard; }
};

template <typename G> using LockResult = Result<G, PoisonError<G>>;

// The error of the try_ operations: poisoned, or held by someone else.
template <typename G> class TryLockError {
public:
    static TryLockError would_block() { return TryLockError(); }
    static TryLockError poisoned(PoisonError<G> e) {
        TryLockError t;
        t.poisoned_ = std::move(e);
        return t;
    }
    bool is_would_block() const { return poisoned_.is_none(); }
    bool is_poisoned() const { return poisoned_.is_some(); }
    PoisonError<G>& poison_error() { return poisoned_.value(); }

private:
    Option<PoisonError<G>> poisoned_;
};

template <typename G> using TryLockResult = Result<G, TryLockError<G>>;

// The result of a lock step: the guard, or the guard inside an error when
// the flag is set.
template <typename G> LockResult<G> map_result(bool poisoned, G&& guard) {
    if (poisoned) return LockResult<G>::err(PoisonError<G>{std::move(guard)});
    return LockResult<G>::ok(std::move(guard));
}

// The poisoning policy of the shared lock implementation (sync/locks/):
// a lock step answers the guard inside a PoisonError when the flag is set,
// and a guard records whether its thread was panicking when it locked.
struct Policy {
    static constexpr bool POISONS = true;
    using Flag = poison::Flag;
    using Guard = poison::Guard;
    template <typename G> using LockResult = poison::LockResult<G>;
    template <typename G> using TryLockResult = poison::TryLockResult<G>;

    template <typename G> static LockResult<G> lock_result(const Flag& f, G&& guard) {
        return map_result(f.get(), std::move(guard));
    }
    template <typename G> static TryLockResult<G> would_block() {
        return TryLockResult<G>::err(TryLockError<G>::would_block());
    }
    template <typename G> static TryLockResult<G> try_lock_result(const Flag& f, G&& guard) {
        if (f.get()) return TryLockResult<G>::err(TryLockError<G>::poisoned(PoisonError<G>{std::move(guard)}));
        return TryLockResult<G>::ok(std::move(guard));
    }
    template <typename T> static LockResult<T*> get_mut(const Flag& f, T* value) {
        return map_result<T*>(f.get(), std::move(value));
    }
};

}  // namespace zel::sync::poison
