#include "zel/system/sys/sync/rwlock/futex.hpp"

#include "zel/base/panicking.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"
#include "zel/system/sys/sync/spin.hpp"

namespace zel::sys::sync::rwlock::futex {

using sync::futex::unix_::futex_wait;
using sync::futex::unix_::futex_wake;
using sync::futex::unix_::futex_wake_all;

namespace {

// Readers spin only while a writer holds the lock and nobody waits yet.
u32 spin_read(const std::atomic<u32>& s) {
    return spin_until(s, [](u32 v) { return v != WRITE_LOCKED; });
}
// Writers spin while the lock is held, until another writer announces
// itself: from then on sleeping is the fair choice.
u32 spin_write(const std::atomic<u32>& s) {
    return spin_until(s, [](u32 v) { return is_unlocked(v) || has_writers_waiting(v); });
}

// The release increment pairs with the acquire load a writer does before
// it sleeps: a writer that saw the old counter is woken by the call below
// or sees the new one and does not sleep.
bool wake_writer(RwLock* l) {
    l->writer_notify.fetch_add(1, std::memory_order_release);
    return futex_wake(&l->writer_notify);
}

}  // namespace

void RwLock::read_contended() {
    bool has_slept = false;
    u32 s = spin_read(state);
    for (;;) {
        if (is_read_lockable(s) || (has_slept && is_read_lockable_after_wakeup(s))) {
            if (state.compare_exchange_weak(s, s + READ_LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        if (has_reached_max_readers(s)) panicking::panic("too many active read locks on RwLock", ZEL_HERE());
        if (!has_readers_waiting(s)) {
            if (!state.compare_exchange_weak(s, s | READERS_WAITING, std::memory_order_relaxed,
                                             std::memory_order_relaxed))
                continue;
        }
        futex_wait(&state, s | READERS_WAITING, None);
        has_slept = true;
        s = spin_read(state);
    }
}

void RwLock::write_contended() {
    u32 s = spin_write(state);
    // Once this writer has announced itself it keeps the bit when it takes
    // the lock: other writers may be asleep too.
    u32 other_writers_waiting = 0;
    for (;;) {
        if (is_unlocked(s)) {
            if (state.compare_exchange_weak(s, s | WRITE_LOCKED | other_writers_waiting, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        if (!has_writers_waiting(s)) {
            if (!state.compare_exchange_weak(s, s | WRITERS_WAITING, std::memory_order_relaxed,
                                             std::memory_order_relaxed))
                continue;
        }
        other_writers_waiting = WRITERS_WAITING;
        u32 seq = writer_notify.load(std::memory_order_acquire);
        // An unlock between our announcement and the load above either left
        // the lock free or cleared the bit: then there is nothing to wait for.
        s = state.load(std::memory_order_relaxed);
        if (is_unlocked(s) || !has_writers_waiting(s)) continue;
        futex_wait(&writer_notify, seq, None);
        s = spin_write(state);
    }
}

void RwLock::wake_writer_or_readers(u32 s) {
    if (!is_unlocked(s)) panicking::panic("assertion failed: is_unlocked(state)", ZEL_HERE());
    // Writers first: with both kinds waiting one writer is woken and the
    // readers stay asleep.
    if (s == WRITERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed, std::memory_order_relaxed)) {
            wake_writer(this);
            return;
        }
    }
    if (s == READERS_WAITING + WRITERS_WAITING) {
        // A failure means the lock was taken; its unlock will wake.
        if (!state.compare_exchange_strong(s, READERS_WAITING, std::memory_order_relaxed, std::memory_order_relaxed))
            return;
        if (wake_writer(this)) return;
        // No writer was asleep after all: wake the readers instead.
        s = READERS_WAITING;
    }
    if (s == READERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, std::memory_order_relaxed, std::memory_order_relaxed))
            futex_wake_all(&state);
    }
}

}  // namespace zel::sys::sync::rwlock::futex
