// The raw primitives, word by word: every state transition a test can
// force, wake-ups, time-outs and spurious wake-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>
#include <vector>

#include "sync_support.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"
#include "zel/system/sys/sync/thread_parking/futex.hpp"

using namespace zel::sys::sync;
using sync_test::spurious_wake;
using sync_test::word_is;
using zel::time::Duration;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ------------------------------------------------------------------ futex

TEST(Futex, DeadlineArithmetic) {
    struct Case {
        timespec now;
        Duration timeout;
        bool some;
        long long sec;
        long nsec;
    } cases[] = {
        {{100, 0}, {1, 500000000}, true, 101, 500000000},
        {{100, 600000000}, {0, 500000000}, true, 101, 100000000},  // carry out of the nanoseconds
        {{100, 999999999}, {0, 1}, true, 101, 0},
        {{0, 0}, {0, 0}, true, 0, 0},
        {{100, 0}, Duration::max(), false, 0, 0},  // seconds beyond the signed range
        {{100, 0}, {uint64_t(INT64_MAX) - 100, 0}, true, INT64_MAX, 0},
        {{100, 0}, {uint64_t(INT64_MAX) - 99, 0}, false, 0, 0},                   // the sum overflows
        {{100, 500000000}, {uint64_t(INT64_MAX) - 100, 500000000}, false, 0, 0},  // only the carry overflows
        {{100, 0}, {uint64_t(INT64_MAX) + 1, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now.tv_sec << "." << c.now.tv_nsec << " + " << c.timeout.secs << "."
                                        << c.timeout.nanos);
        zel::Option<timespec> d = futex::unix_::deadline_after(c.now, c.timeout);
        ASSERT_EQ(d.is_some(), c.some);
        if (c.some) {
            EXPECT_EQ(d.value().tv_sec, c.sec);
            EXPECT_EQ(d.value().tv_nsec, c.nsec);
        }
    }
}

TEST(Futex, WaitReturnsAtOnceWhenTheValueDiffers) {
    std::atomic<uint32_t> w{5};
    EXPECT_TRUE(futex::unix_::futex_wait(&w, 4, zel::None));
    EXPECT_TRUE(futex::unix_::futex_wait(&w, 4, Duration::from_millis(0)));
}

TEST(Futex, TimeOutGivesFalseAfterTheDuration) {
    std::atomic<uint32_t> w{0};
    auto t0 = Clock::now();
    EXPECT_FALSE(futex::unix_::futex_wait(&w, 0, Duration::from_millis(150)));
    EXPECT_GE(seconds_since(t0), 0.15);
    EXPECT_FALSE(futex::unix_::futex_wait(&w, 0, Duration::zero()));
}

TEST(Futex, WakeOneAndAll) {
    std::atomic<uint32_t> w{0};
    EXPECT_FALSE(futex::unix_::futex_wake(&w));  // nobody sleeps
    std::atomic<int> returned{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            // A wake without a change of the word is still "woken": true.
            while (w.load() == 0) EXPECT_TRUE(futex::unix_::futex_wait(&w, 0, Duration::from_secs(60)));
            ++returned;
        });
    ASSERT_TRUE(sync_test::eventually([&] { return futex::unix_::futex_wake(&w); }));
    w.store(1);
    futex::unix_::futex_wake_all(&w);
    for (auto& t : ts) t.join();
    EXPECT_EQ(returned, 3);
}

TEST(Futex, OverflowingDeadlineWaitsWithoutTimeOut) {
    // A wrapped deadline would lie in the past (false at once) or be
    // invalid (true at once); no deadline sleeps until woken.
    std::atomic<uint32_t> w{0};
    std::atomic<int> result{-1};
    std::thread t([&] { result = futex::unix_::futex_wait(&w, 0, Duration::max()) ? 1 : 0; });
    ASSERT_TRUE(spurious_wake(&w));
    t.join();
    EXPECT_EQ(result, 1);
}

// ------------------------------------------------------------------ mutex

TEST(RawMutex, ContendedPathOnAFreedWordTakesItUncontended) {
    mutex::futex::Mutex m;
    m.lock_contended();  // the word is 0: as if the holder let go during the spin
    EXPECT_EQ(m.futex.load(), mutex::futex::LOCKED);
    m.unlock();
    EXPECT_EQ(m.futex.load(), mutex::futex::UNLOCKED);
}

TEST(RawMutex, SleeperMarksContendedAndIsHandedTheLock) {
    mutex::futex::Mutex m;
    m.lock();
    EXPECT_EQ(m.futex.load(), mutex::futex::LOCKED);
    EXPECT_FALSE(m.try_lock());
    std::atomic<bool> b_has_it{false};
    std::thread b([&] {
        m.lock();
        b_has_it = true;
        // Taken from a contended word: it stays 2, so our unlock wakes
        // (perhaps needlessly).
        EXPECT_EQ(m.futex.load(), mutex::futex::CONTENDED);
        m.unlock();
    });
    ASSERT_TRUE(word_is(m.futex, mutex::futex::CONTENDED));
    EXPECT_FALSE(b_has_it);
    m.unlock();
    b.join();
    EXPECT_TRUE(b_has_it);
    EXPECT_EQ(m.futex.load(), mutex::futex::UNLOCKED);
}

TEST(RawMutex, SpuriousWakeSendsTheWaiterBackToSleep) {
    mutex::futex::Mutex m;
    m.lock();
    std::atomic<bool> got{false};
    std::thread b([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    ASSERT_TRUE(spurious_wake(&m.futex));
    ASSERT_TRUE(spurious_wake(&m.futex));  // it slept again
    EXPECT_FALSE(got);
    m.unlock();
    b.join();
    EXPECT_TRUE(got);
}

TEST(RawMutex, Excludes) {
    mutex::futex::Mutex m;
    long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 5000; ++k) {
                m.lock();
                ++counter;
                m.unlock();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 6 * 5000);
    EXPECT_EQ(m.futex.load(), 0u);
}

// ------------------------------------------------------ reader-writer lock

using namespace rwlock::futex;

TEST(RawRwLock, UncontendedTransitions) {
    RwLock l;
    l.read();
    l.read();
    EXPECT_EQ(l.state.load(), 2u);
    EXPECT_FALSE(l.try_write());
    EXPECT_TRUE(l.try_read());
    l.read_unlock();
    l.read_unlock();
    l.read_unlock();
    EXPECT_EQ(l.state.load(), 0u);
    l.write();
    EXPECT_EQ(l.state.load(), WRITE_LOCKED);
    EXPECT_FALSE(l.try_read());
    EXPECT_FALSE(l.try_write());
    l.write_unlock();
    EXPECT_EQ(l.state.load(), 0u);
    EXPECT_EQ(l.writer_notify.load(), 0u);  // nobody waited, nobody was woken
}

TEST(RawRwLock, ReadFastPathBound) {
    // 0x3FFFFFFD readers may still add one; the 0x3FFFFFFE-th is the last.
    RwLock l;
    l.state = READ_FAST_LIMIT;
    EXPECT_EQ(READ_FAST_LIMIT, 0x3FFFFFFDu);
    l.read();
    EXPECT_EQ(l.state.load(), MAX_READERS);
    EXPECT_FALSE(l.try_read());
    l.read_unlock();
    EXPECT_TRUE(l.try_read());
}

TEST(RawRwLockDeathTest, TooManyReaders) {
    RwLock l;
    l.state = MAX_READERS;
    EXPECT_DEATH(l.read(), "too many active read locks on RwLock");
}

TEST(RawRwLockDeathTest, WakeOnALockedState) {
    RwLock l;
    EXPECT_DEATH(l.wake_writer_or_readers(WRITERS_WAITING | 1), "assertion failed: is_unlocked\\(state\\)");
}

TEST(RawRwLock, WaitingWriterGoesFirstThenTheReaders) {
    RwLock l;
    std::atomic<int> order{0};
    int writer_turn = 0, reader_turn = 0;
    l.read();  // reader 1
    std::thread w([&] {
        l.write();
        writer_turn = ++order;
        l.write_unlock();
    });
    ASSERT_TRUE(word_is(l.state, WRITERS_WAITING | 1));
    // A reader arriving while a writer waits takes the slow path and sleeps.
    std::thread r2([&] {
        l.read();
        reader_turn = ++order;
        l.read_unlock();
    });
    ASSERT_TRUE(word_is(l.state, READERS_WAITING | WRITERS_WAITING | 1));
    l.read_unlock();  // wakes the writer, not the reader
    w.join();
    r2.join();
    EXPECT_EQ(writer_turn, 1);
    EXPECT_EQ(reader_turn, 2);
    EXPECT_EQ(l.state.load(), 0u);
    // Woken once by the last reader; the writer's own unlock found nobody
    // on the counter and woke the readers instead.
    EXPECT_EQ(l.writer_notify.load(), 2u);
}

TEST(RawRwLock, WriteUnlockWithBothBitsAndNoSleepingWriterWakesReaders) {
    RwLock l;
    l.write();
    std::atomic<bool> reader_in{false};
    std::thread r([&] {
        l.read();
        reader_in = true;
        l.read_unlock();
    });
    ASSERT_TRUE(word_is(l.state, READERS_WAITING | WRITE_LOCKED));
    ASSERT_TRUE(spurious_wake(&l.state));  // the reader sleeps on the state word
    l.state.fetch_or(WRITERS_WAITING);     // a writer that never sleeps
    l.write_unlock();
    r.join();
    EXPECT_TRUE(reader_in);
    EXPECT_EQ(l.writer_notify.load(), 1u);  // a writer was tried first
    EXPECT_EQ(l.state.load(), 0u);
}

TEST(RawRwLock, WakeWriterOrReadersTable) {
    // The words left behind by each unlocked state, nobody asleep.
    struct Case {
        uint32_t in, state_after, notify_after;
    } cases[] = {
        {WRITERS_WAITING, 0, 1},
        {READERS_WAITING | WRITERS_WAITING, 0, 1},  // no writer woken: on to the readers
        {READERS_WAITING, 0, 0},
    };
    for (const Case& c : cases) {
        RwLock l;
        l.state = c.in;
        l.wake_writer_or_readers(c.in);
        EXPECT_EQ(l.state.load(), c.state_after) << std::hex << c.in;
        EXPECT_EQ(l.writer_notify.load(), c.notify_after) << std::hex << c.in;
    }
    // The state changed under the caller (the lock was taken again): the
    // both-waiting step leaves everything to the next unlock.
    RwLock l;
    l.state = READERS_WAITING | WRITERS_WAITING | 1;
    l.wake_writer_or_readers(READERS_WAITING | WRITERS_WAITING);
    EXPECT_EQ(l.state.load(), READERS_WAITING | WRITERS_WAITING | 1);
    EXPECT_EQ(l.writer_notify.load(), 0u);
}

TEST(RawRwLock, WritersKeepTheirBitWhileOthersWait) {
    RwLock l;
    l.write();
    std::atomic<int> done{0};
    std::vector<std::thread> ws;
    for (int i = 0; i < 2; ++i)
        ws.emplace_back([&] {
            l.write();
            ++done;
            l.write_unlock();
        });
    // Both sleep on the counter; each unlock hands over to one, so the
    // first to get in must leave the bit for the second. The probe must not
    // wake them: an awake writer may take the lock between the unlock's
    // release and its hand-over, and the count below would be one less.
    ASSERT_TRUE(sync_test::asleep_quietly(&l.writer_notify, 2));
    EXPECT_EQ(l.state.load(), WRITERS_WAITING | WRITE_LOCKED);
    l.write_unlock();
    for (auto& t : ws) t.join();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(l.state.load(), 0u);
    // Each writer kept the bit, so the last unlock wakes once more,
    // needlessly: a writer cannot know that it was the last.
    EXPECT_EQ(l.writer_notify.load(), 3u);
}

TEST(RawRwLock, ReadersAndWritersExclude) {
    RwLock l;
    long a = 0, b = 0;  // a writer keeps them equal
    std::atomic<bool> torn{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 3000; ++k) {
                l.write();
                ++a;
                ++b;
                l.write_unlock();
            }
        });
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 3000; ++k) {
                l.read();
                if (a != b) torn = true;
                l.read_unlock();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(a, 9000);
    EXPECT_EQ(l.state.load(), 0u);
}

// ------------------------------------------------------------- condvar

TEST(RawCondvar, EveryNotificationCounts) {
    condvar::futex::Condvar c;
    c.notify_one();
    c.notify_all();
    EXPECT_EQ(c.futex.load(), 2u);
}

TEST(RawCondvar, WaitReleasesAndRetakesTheMutex) {
    condvar::futex::Condvar c;
    mutex::futex::Mutex m;
    bool ready = false;
    std::thread t([&] {
        m.lock();
        while (!ready) c.wait(&m);
        EXPECT_NE(m.futex.load(), mutex::futex::UNLOCKED);  // held on return
        m.unlock();
    });
    ASSERT_TRUE(spurious_wake(&c.futex));  // asleep, and the mutex is free meanwhile
    ASSERT_TRUE(spurious_wake(&c.futex));  // a spurious wake-up relocks and sleeps again
    m.lock();
    ready = true;
    c.notify_one();
    m.unlock();
    t.join();
}

TEST(RawCondvar, NotificationBeforeTheSleepIsNotLost) {
    // The counter is read under the mutex: a notification between unlock
    // and sleep changes it, so the wait returns at once.
    condvar::futex::Condvar c;
    mutex::futex::Mutex m;
    m.lock();
    std::thread n([&] {
        m.lock();
        c.notify_one();
        m.unlock();
    });
    uint32_t seen = c.futex.load();
    m.unlock();
    n.join();
    EXPECT_NE(c.futex.load(), seen);
    EXPECT_TRUE(futex::unix_::futex_wait(&c.futex, seen, Duration::from_secs(60)));
}

TEST(RawCondvar, TimedWaitReportsTheTimeOut) {
    condvar::futex::Condvar c;
    mutex::futex::Mutex m;
    m.lock();
    auto t0 = Clock::now();
    EXPECT_FALSE(c.wait_timeout(&m, Duration::from_millis(120)));
    EXPECT_GE(seconds_since(t0), 0.12);
    EXPECT_NE(m.futex.load(), mutex::futex::UNLOCKED);
    bool woken = false;
    std::thread t([&] {
        m.lock();
        c.notify_all();
        m.unlock();
    });
    woken = c.wait_timeout(&m, Duration::from_secs(60));
    m.unlock();
    t.join();
    EXPECT_TRUE(woken);
}

TEST(RawCondvar, NotifyAllWakesEveryWaiter) {
    condvar::futex::Condvar c;
    mutex::futex::Mutex m;
    int generation = 0, woke = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            m.lock();
            while (generation == 0) c.wait(&m);
            ++woke;
            m.unlock();
        });
    ASSERT_TRUE(sync_test::all_asleep(&c.futex, 4));  // and back to sleep: nothing changed
    m.lock();
    generation = 1;
    c.notify_all();
    m.unlock();
    for (auto& t : ts) t.join();
    EXPECT_EQ(woke, 4);
}

// ------------------------------------------------------------- parker

using thread_parking::futex::Parker;

TEST(Parker, TokenBeforeParkIsConsumed) {
    Parker p;
    p.unpark();
    p.unpark();  // several unparks leave one token
    EXPECT_EQ(p.state.load(), thread_parking::futex::NOTIFIED);
    p.park();  // returns at once
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
    // A second park blocks until the next unpark.
    std::atomic<bool> returned{false};
    std::thread t([&] {
        p.park();
        returned = true;
    });
    ASSERT_TRUE(word_is(p.state, thread_parking::futex::PARKED));
    ASSERT_TRUE(spurious_wake(&p.state));
    ASSERT_TRUE(spurious_wake(&p.state));  // a spurious wake-up parks again
    EXPECT_FALSE(returned);
    p.unpark();
    t.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
}

TEST(Parker, UnparkPublishesWrites) {
    Parker p;
    int data = 0;
    std::thread t([&] {
        data = 42;
        p.unpark();
    });
    p.park();
    EXPECT_EQ(data, 42);
    t.join();
}

TEST(Parker, TimedParkEndsEmptyEveryWay) {
    Parker p;
    auto t0 = Clock::now();
    p.park_timeout(Duration::new_(0, 150000000));
    EXPECT_GE(seconds_since(t0), 0.15);
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
    p.unpark();
    p.park_timeout(Duration::from_secs(60));  // token: at once
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
    // A spurious wake-up ends a timed park too, leaving it empty.
    std::thread t([&] { p.park_timeout(Duration::from_secs(60)); });
    ASSERT_TRUE(spurious_wake(&p.state));
    t.join();
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
    // A token that arrives during the timed park is used by it.
    std::thread t2([&] { p.park_timeout(Duration::from_secs(60)); });
    ASSERT_TRUE(word_is(p.state, thread_parking::futex::PARKED));
    p.unpark();
    t2.join();
    EXPECT_EQ(p.state.load(), thread_parking::futex::EMPTY);
}

}  // namespace
