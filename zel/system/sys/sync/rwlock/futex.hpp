// The raw reader-writer lock: a state word and a writer-notify counter.
//
// State bits 0-29 hold 0 (unlocked), the number of readers (up to
// MAX_READERS) or MASK (write-locked); bit 30 says readers wait, bit 31 that
// writers wait. Readers sleep on the state word, writers on the counter,
// which changes only when a writer is to be woken, so that waking a writer
// never wakes readers. Programs inline the fast paths below.
#pragma once

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::sys::sync::rwlock::futex {

inline constexpr u32 READ_LOCKED = 1;
inline constexpr u32 MASK = 0x3FFFFFFF;
inline constexpr u32 WRITE_LOCKED = MASK;
// One below the mask: the mask itself means write-locked.
inline constexpr u32 MAX_READERS = MASK - 1;
inline constexpr u32 READERS_WAITING = 0x40000000;
inline constexpr u32 WRITERS_WAITING = 0x80000000;
// The highest state a reader may add one to on the fast path: readers
// below the maximum, nobody waiting, not write-locked.
inline constexpr u32 READ_FAST_LIMIT = MAX_READERS - 1;

constexpr bool is_unlocked(u32 s) { return (s & MASK) == 0; }
constexpr bool is_write_locked(u32 s) { return (s & MASK) == WRITE_LOCKED; }
constexpr bool has_readers_waiting(u32 s) { return (s & READERS_WAITING) != 0; }
constexpr bool has_writers_waiting(u32 s) { return (s & WRITERS_WAITING) != 0; }
constexpr bool has_reached_max_readers(u32 s) { return (s & MASK) == MAX_READERS; }
// Readers may join: room for one more and nobody waiting.
constexpr bool is_read_lockable(u32 s) {
    return (s & MASK) < MAX_READERS && !has_readers_waiting(s) && !has_writers_waiting(s);
}
// After a sleep a reader may also join other readers while writers wait,
// so that a woken reader is not sent straight back to sleep.
constexpr bool is_read_lockable_after_wakeup(u32 s) {
    return (s & MASK) >= 1 && (s & MASK) < MAX_READERS && !has_readers_waiting(s);
}

struct RwLock {
    std::atomic<u32> state{0};
    std::atomic<u32> writer_notify{0};

    bool try_read() {
        u32 s = state.load(std::memory_order_relaxed);
        while (is_read_lockable(s))
            if (state.compare_exchange_weak(s, s + READ_LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void read() {
        u32 s = state.load(std::memory_order_relaxed);
        if (!(s <= READ_FAST_LIMIT &&
              state.compare_exchange_weak(s, s + READ_LOCKED, std::memory_order_acquire, std::memory_order_relaxed)))
            read_contended();
    }
    void read_unlock() {
        u32 n = state.fetch_sub(READ_LOCKED, std::memory_order_release) - READ_LOCKED;
        // The last reader gone and writers waiting (readers may wait too).
        if ((n & ~READERS_WAITING) == WRITERS_WAITING) wake_writer_or_readers(n);
    }

    bool try_write() {
        u32 s = state.load(std::memory_order_relaxed);
        while (is_unlocked(s))
            if (state.compare_exchange_weak(s, s + WRITE_LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void write() {
        u32 s = 0;
        if (!state.compare_exchange_strong(s, WRITE_LOCKED, std::memory_order_acquire, std::memory_order_relaxed))
            write_contended();
    }
    void write_unlock() {
        // Adding 0xC0000001 subtracts WRITE_LOCKED modulo 2^32.
        u32 n = state.fetch_add(0u - WRITE_LOCKED, std::memory_order_release) - WRITE_LOCKED;
        if (n > MASK) wake_writer_or_readers(n);
    }

    ZEL_API ZEL_COLD void read_contended() ZEL_LINK("_ZN3zel3sys4sync6rwlock5futex6RwLock14read_contendedE");
    ZEL_API ZEL_COLD void write_contended() ZEL_LINK("_ZN3zel3sys4sync6rwlock5futex6RwLock15write_contendedE");
    // Called with an unlocked state that has a waiting bit set.
    ZEL_API ZEL_COLD void wake_writer_or_readers(u32 state)
        ZEL_LINK("_ZN3zel3sys4sync6rwlock5futex6RwLock22wake_writer_or_readersE");
};
static_assert(sizeof(RwLock) == 8);

}  // namespace zel::sys::sync::rwlock::futex
