// The public types over the raw words: barrier, non-poisoning locks and
// condition variable, the layouts of both lock families, and the Debug and
// Display texts of this family.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "sync_support.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/sync/barrier.hpp"
#include "zel/system/sync/mpmc/zero.hpp"
#include "zel/system/sync/mpsc.hpp"
#include "zel/system/sync/nonpoison.hpp"
#include "zel/system/sync/nonpoison/condvar.hpp"
#include "zel/system/sync/nonpoison/mutex.hpp"
#include "zel/system/sync/nonpoison/rwlock.hpp"
#include "zel/system/sync/once.hpp"
#include "zel/system/sync/poison/condvar.hpp"
#include "zel/system/sync/poison/mutex.hpp"
#include "zel/system/sync/poison/rwlock.hpp"

namespace {

// Runs the public lock types on real threads, then holds their memory layout against plain mirror
// structs and their formatted text against literal strings. The threaded tests keep locks and
// results on the test's stack, let worker lambdas capture them by reference, and join the workers
// before the final checks. The layout part is one template, instantiated for value types of
// different size and alignment, that first compares sizes and then locates the value and flag
// inside live locks. The text part passes each formatted String through str, so that gtest
// compares and prints an ordinary std::string.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }

// ---------------------------------------------------------------- barrier

TEST(BarrierTest, LastArrivalLeadsAndTheNextCallStartsANewCycle) {
    zel::sync::Barrier b(3);
    // -1 means that the wait has not returned yet; the threads then store 0 for a follower or 1
    // for the leader.
    std::atomic<int> leader_flags[3] = {-1, -1, -1};
    std::vector<std::thread> ts;
    // i is captured by value because the loop changes it while the new threads are already
    // running.
    for (int i = 0; i < 2; ++i) ts.emplace_back([&, i] { leader_flags[i] = b.wait().is_leader(); });
    // The first two sleep on the condition variable (the word after the
    // mutex) until the third comes, and a spurious wake-up does not free them.
    auto* cvar = reinterpret_cast<std::atomic<uint32_t>*>(reinterpret_cast<char*>(&b) + 4);
    ASSERT_TRUE(sync_test::all_asleep(cvar, 2));
    // Asking again checks that both waiters are asleep once more, so the -1 values below show that
    // neither wait has returned.
    ASSERT_TRUE(sync_test::all_asleep(cvar, 2));
    EXPECT_EQ(leader_flags[0], -1);
    EXPECT_EQ(leader_flags[1], -1);
    leader_flags[2] = b.wait().is_leader();  // the third arrival
    for (auto& t : ts) t.join();
    EXPECT_EQ(leader_flags[0], 0);
    EXPECT_EQ(leader_flags[1], 0);
    EXPECT_EQ(leader_flags[2], 1);

    // Many cycles: exactly one leader in each.
    std::atomic<int> leaders{0};
    // The old threads are joined by now; destroying a joinable std::thread would terminate the
    // program.
    ts.clear();
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            // Three threads with 200 waits each make 600 arrivals, or 200 full cycles of three.
            // The counts must be equal, or the last thread would wait for partners that never
            // come.
            for (int k = 0; k < 200; ++k)
                if (b.wait().is_leader()) ++leaders;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(leaders, 200);
}

TEST(BarrierTest, ZeroOrOneThreadNeverBlocks) {
    // For both sizes a single arrival completes the cycle. The second call shows that the barrier
    // is ready again after it.
    for (zel::usize n : {0, 1}) {
        zel::sync::Barrier b(n);
        EXPECT_TRUE(b.wait().is_leader());
        EXPECT_TRUE(b.wait().is_leader());
    }
}

// ------------------------------------------------------ non-poisoning locks

TEST(NonPoison, MutexAndCondvar) {
    zel::sync::nonpoison::Mutex<int> m(0);
    zel::sync::nonpoison::Condvar cv;
    {
        auto g = m.lock();
        // Tried on the same thread while g is alive: the attempt must return an error, not block.
        EXPECT_TRUE(m.try_lock().is_err());
    }
    // The guard inside this temporary result is released at the end of the statement, leaving the
    // mutex free for the thread below.
    EXPECT_TRUE(m.try_lock().is_ok());
    std::thread t([&] {
        auto g = m.lock();
        *g = 1;
        cv.notify_one();
    });
    {
        auto g = m.lock();
        // The predicate says when to keep waiting. If the notifier ran first, the value is already
        // 1 and the missed notification does no harm.
        cv.wait_while(g, [](int& v) { return v == 0; });
        EXPECT_EQ(*g, 1);
        // The only notification was sent before the notifier released the mutex, so none can
        // arrive now and the wait ends by time-out, reported as false.
        EXPECT_FALSE(cv.wait_timeout(g, zel::time::Duration::from_millis(10)));
    }
    t.join();
}

TEST(NonPoison, RwLock) {
    zel::sync::nonpoison::RwLock<int> l(3);
    {
        auto r1 = l.read();
        auto r2 = l.try_read();
        ASSERT_TRUE(r2.is_ok());
        // Two read guards are alive at once and see the same value, 3 + 3.
        EXPECT_EQ(*r1 + *r2.value(), 6);
        EXPECT_TRUE(l.try_write().is_err());
    }
    {
        // Both read guards ended with the block above; a surviving one would make this thread wait
        // for itself.
        auto w = l.write();
        *w = 4;
        EXPECT_TRUE(l.try_read().is_err());
    }
    EXPECT_EQ(*l.read(), 4);
}

// ------------------------------------------ layouts of both lock families

// The layouts compiled code relies on, against plain structs of the same
// members: raw words, the poison flag (poisoning locks only), the value;
// guards: the lock's address, and for poisoning locks the panicking record.
namespace layout {

// An empty struct still takes one byte as a member, so the value has an offset of its own.
struct Empty {};
// The 16-byte alignment forces padding before the value: behind a single word it starts at byte
// 16, and the whole struct takes 32.
struct alignas(16) Wide {
    char c;
};

// The flag sits at byte 4 and the value at the next offset its alignment allows: 5 for uint8_t, 6
// for uint16_t, 8 for uint64_t.
template <typename T> struct PoisonMutex {
    uint32_t word;
    bool flag;
    T data;
};
template <typename T> struct PlainMutex {
    uint32_t word;
    T data;
};
// With two words in front, the flag is at byte 8; a uint8_t value follows at 9, a uint64_t at 16.
template <typename T> struct PoisonRwLock {
    uint32_t state, writer_notify;
    bool flag;
    T data;
};
// Without the flag, a uint64_t value directly follows the two words at byte 8.
template <typename T> struct PlainRwLock {
    uint32_t state, writer_notify;
    T data;
};
// Padding rounds this up to two pointers' size. Read guards are compared with a bare pointer
// instead, as only writers poison and need the record.
struct PoisonGuard {
    void* lock;
    bool panicking;
};

// Byte distance from the start of the lock to its value; data must point into l.
template <typename Lock> size_t data_offset(Lock& l, const void* data) {
    return static_cast<size_t>(static_cast<const char*>(data) - reinterpret_cast<const char*>(&l));
}

// T must be default-constructible, since the locks below are created without a value.
template <typename T> void check() {
    using namespace zel::sync;
    SCOPED_TRACE(typeid(T).name());
    EXPECT_EQ(sizeof(poison::Mutex<T>), sizeof(PoisonMutex<T>));
    EXPECT_EQ(alignof(poison::Mutex<T>), alignof(PoisonMutex<T>));
    EXPECT_EQ(sizeof(nonpoison::Mutex<T>), sizeof(PlainMutex<T>));
    EXPECT_EQ(alignof(nonpoison::Mutex<T>), alignof(PlainMutex<T>));
    EXPECT_EQ(sizeof(poison::RwLock<T>), sizeof(PoisonRwLock<T>));
    EXPECT_EQ(sizeof(nonpoison::RwLock<T>), sizeof(PlainRwLock<T>));
    EXPECT_EQ(sizeof(poison::MutexGuard<T>), sizeof(PoisonGuard));
    EXPECT_EQ(sizeof(nonpoison::MutexGuard<T>), sizeof(void*));
    EXPECT_EQ(sizeof(poison::RwLockWriteGuard<T>), sizeof(PoisonGuard));
    EXPECT_EQ(sizeof(nonpoison::RwLockWriteGuard<T>), sizeof(void*));
    EXPECT_EQ(sizeof(poison::RwLockReadGuard<T>), sizeof(void*));
    EXPECT_EQ(sizeof(nonpoison::RwLockReadGuard<T>), sizeof(void*));

    poison::Mutex<T> pm;
    // This has to run before the flag is set, because a poisoned lock returns an error and value()
    // would have no guard to give. The temporary guard is gone by the end of the statement.
    EXPECT_EQ(data_offset(pm, &*pm.lock().value()), offsetof(PoisonMutex<T>, data));
    // The flag is the byte after the word: set it, and the lock reports it.
    reinterpret_cast<volatile bool*>(&pm)[offsetof(PoisonMutex<T>, flag)] = true;
    EXPECT_TRUE(pm.is_poisoned());
    nonpoison::Mutex<T> nm;
    EXPECT_EQ(data_offset(nm, &*nm.lock()), offsetof(PlainMutex<T>, data));
    poison::RwLock<T> pl;
    EXPECT_EQ(data_offset(pl, &*pl.read().value()), offsetof(PoisonRwLock<T>, data));
    // Indexing by bool equals indexing by byte here, as bool is one byte wide. As with the mutex,
    // the value's offset was taken first.
    reinterpret_cast<volatile bool*>(&pl)[offsetof(PoisonRwLock<T>, flag)] = true;
    EXPECT_TRUE(pl.is_poisoned());
    nonpoison::RwLock<T> nl;
    EXPECT_EQ(data_offset(nl, &*nl.write()), offsetof(PlainRwLock<T>, data));
}

}  // namespace layout

TEST(Layouts, BothFamiliesLayOutWordsFlagAndValueAsTheirStructs) {
    layout::check<uint8_t>();
    layout::check<uint16_t>();
    layout::check<uint64_t>();
    layout::check<layout::Empty>();
    layout::check<layout::Wide>();
    // A condition variable is a single 32-bit word in either family.
    EXPECT_EQ(sizeof(zel::sync::poison::Condvar), 4u);
    EXPECT_EQ(sizeof(zel::sync::nonpoison::Condvar), 4u);
}

// ------------------------------------------------------------------ texts

void* word(zel::usize v) { return reinterpret_cast<void*>(v); }

TEST(Texts, DebugAndDisplay) {
    using namespace zel::sync;
    zel::sync::once::Once once;
    zel::sys::sync::once::futex::OnceState fresh{false, 0}, poisoned{true, 0};
    Barrier barrier(2);
    BarrierWaitResult leader{true}, follower{false};
    poison::Condvar cv;
    nonpoison::WouldBlock wb;
    mpsc::RecvError re;
    // 0xBEEF is 48879 in decimal, so one token serves the decimal, hex, prefix and padding cases.
    // The complement of 0 sets every bit and gives the largest 64-bit value.
    mpmc::zero::ZeroToken tok{word(0xBEEF)}, zero{word(0)}, big{word(~zel::usize{0})};
    std::atomic<bool> ab{true};
    // Above the signed 32-bit maximum of 2147483647, so formatting it as signed would show a
    // negative number.
    std::atomic<uint32_t> a32{4000000000u};
    // int8_t is a character type in C++; the expected text -5 shows that it is formatted as a
    // number.
    std::atomic<int8_t> a8{-5};
    std::atomic<uint64_t> a64{255};
    // got owns its text, because the formatted String is a temporary that dies while the table is
    // being built. In the width case the message has 49 characters, so a width of 51 puts two
    // spaces in front; the precision .9 keeps just "receiving".
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {str(zel::format<"{:?}">(once)), "Once { .. }"},
        {str(zel::format<"{:#?}">(once)), "Once { .. }"},  // no fields: compact even when pretty
        {str(zel::format<"{:?}">(fresh)), "OnceState { poisoned: false }"},
        {str(zel::format<"{:?}">(poisoned)), "OnceState { poisoned: true }"},
        {str(zel::format<"{:?}">(barrier)), "Barrier { .. }"},
        {str(zel::format<"{:?}">(leader)), "BarrierWaitResult { is_leader: true }"},
        {str(zel::format<"{:#?}">(follower)), "BarrierWaitResult {\n    is_leader: false,\n}"},
        {str(zel::format<"{:?}">(cv)), "Condvar { .. }"},
        {str(zel::format<"{:?}">(wb)), "WouldBlock"},
        {str(zel::format<"{}">(wb)), "try_lock failed because the operation would block"},
        {str(zel::format<"[{:>51}]">(wb)), "[  try_lock failed because the operation would block]"},
        {str(zel::format<"{}">(re)), "receiving on a closed channel"},
        {str(zel::format<"{:.9}">(re)), "receiving"},
        {str(zel::format<"{}">(mpsc::TryRecvError::Empty)), "receiving on an empty channel"},
        {str(zel::format<"{}">(mpsc::TryRecvError::Disconnected)), "receiving on a closed channel"},
        {str(zel::format<"{}">(mpsc::RecvTimeoutError::Timeout)), "timed out waiting on channel"},
        {str(zel::format<"{}">(mpsc::RecvTimeoutError::Disconnected)), "channel is empty and sending half is closed"},
        {str(zel::format<"{:?}">(tok)), "48879"},
        {str(zel::format<"{:x?}">(tok)), "beef"},
        {str(zel::format<"{:X?}">(tok)), "BEEF"},
        {str(zel::format<"{:#x?}">(tok)), "0xbeef"},
        {str(zel::format<"{:08X?}">(tok)), "0000BEEF"},
        {str(zel::format<"{:>6?}">(tok)), " 48879"},
        {str(zel::format<"{:?}">(zero)), "0"},
        {str(zel::format<"{:?}">(big)), "18446744073709551615"},
        {str(zel::format<"{:x?}">(big)), "ffffffffffffffff"},
        {str(zel::format<"{:?}">(ab)), "true"},
        {str(zel::format<"[{:>6?}]">(ab)), "[  true]"},  // through pad
        {str(zel::format<"{:?}">(a32)), "4000000000"},
        {str(zel::format<"{:?}">(a8)), "-5"},
        {str(zel::format<"{:x?}">(a64)), "ff"},
        {str(zel::format<"{:#X?}">(a64)), "0xFF"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch and report every wrong text
    // in one run.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace

#include "zel/base/cell/lazy.hpp"

TEST(LazyCellDeathTest, PoisonedCellPanics) {
    // The statement runs in a child process whose stderr must match the pattern. Line and column
    // are matched as any digits, so moving this test does not break it, but renaming the file
    // does.
    EXPECT_DEATH(zel::cell::lazy::panic_poisoned(ZEL_HERE()),
                 "public_test.cpp:[0-9]+:[0-9]+:\nLazyCell instance has previously been poisoned");
}
