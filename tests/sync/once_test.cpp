// One-time initialisation: the raw Once word through all its transitions,
// the public Once, OnceLock, LazyLock and the never-destroyed LazyGlobal
// over it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sync_support.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/sync/lazy_global.hpp"
#include "zel/system/sync/lazy_lock.hpp"
#include "zel/system/sync/once.hpp"
#include "zel/system/sync/once_lock.hpp"

using namespace zel::sys::sync::once::futex;
using zel::sync::LazyGlobal;
using zel::sync::LazyLock;
using zel::sync::OnceLock;

namespace {

// Constant-initialised like the library's globals.
constinit Once GLOBAL_ONCE{};
// constinit turns any need for a run-time constructor into a compile error, so declaring the cell
// is itself a check. No test fills it.
constinit OnceLock<int> GLOBAL_CELL{};

// Only this test touches GLOBAL_ONCE, so the first check still sees the constant-initialised word.
TEST(RawOnce, StartsIncompleteNotZero) {
    // Zero means complete: a zero-filled Once would skip its work.
    EXPECT_EQ(GLOBAL_ONCE.state_and_queued.load(), INCOMPLETE);
    int runs = 0;
    GLOBAL_ONCE.call(false, [&](OnceState* s) {
        EXPECT_FALSE(s->poisoned);
        EXPECT_EQ(GLOBAL_ONCE.state_and_queued.load(), RUNNING);
        ++runs;
    });
    // The word is COMPLETE by now, so this closure must be skipped and runs stays at 1.
    GLOBAL_ONCE.call(false, [&](OnceState*) { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GLOBAL_ONCE.state_and_queued.load(), COMPLETE);
    EXPECT_EQ(GLOBAL_CELL.get(), nullptr);
}

TEST(RawOnce, WaitersQueueAndAreWokenByTheRunner) {
    // Each round needs a fresh Once: a completed one would skip the closure and nobody would wait.
    for (int round = 0; round < 10; ++round) {
        Once once;
        std::atomic<int> runs{0};
        std::atomic<bool> release{false}, done{false};
        std::atomic<int> saw_done{0};
        auto body = [&] {
            once.call(false, [&](OnceState*) {
                ++runs;
                while (!release) std::this_thread::yield();
                // Set as the closure's last step, so a caller that returns from call and reads
                // false has come back too early.
                done = true;
            });
            if (done) ++saw_done;  // nobody returns before the run has finished
        };
        std::vector<std::thread> ts;
        ts.emplace_back(body);
        // The first thread must be inside the closure before the others start; they then find
        // RUNNING and have to wait.
        ASSERT_TRUE(sync_test::eventually([&] { return runs == 1; }));
        for (int i = 0; i < 5; ++i) ts.emplace_back(body);
        // QUEUED shows that at least one waiter has announced itself, not that all five have. A
        // thread arriving after the release finds COMPLETE or waits briefly, and the counts below
        // hold either way.
        ASSERT_TRUE(sync_test::word_is(once.state_and_queued, RUNNING | QUEUED));
        release = true;
        for (auto& t : ts) t.join();
        EXPECT_EQ(runs, 1);
        // One runner and five waiters each pass the check once: 1 + 5 = 6.
        EXPECT_EQ(saw_done, 6);
        EXPECT_EQ(once.state_and_queued.load(), COMPLETE);  // the queued bit is gone
    }
}

TEST(RawOnce, UnwindingOutOfTheClosurePoisonsAndWakesWaiters) {
    Once once;
    std::atomic<bool> release{false};
    std::atomic<bool> waiter_ran{false};
    // The exception is caught inside the thread, because one that leaves a thread's function ends
    // the process through std::terminate.
    std::thread runner([&] {
        try {
            once.call(false, [&](OnceState*) {
                while (!release) std::this_thread::yield();
                throw std::runtime_error("boom");
            });
        } catch (const std::runtime_error&) {}
    });
    // Without this wait the forcing thread could get in first and run on an incomplete Once, where
    // poisoned is false.
    ASSERT_TRUE(sync_test::word_is(once.state_and_queued, RUNNING));
    // A forcing waiter sleeps, then takes over from the poisoned state.
    std::thread waiter([&] {
        once.call(true, [&](OnceState* s) {
            EXPECT_TRUE(s->poisoned);
            waiter_ran = true;
        });
    });
    // The waiter has to be queued before the release, so that the throwing run has somebody to
    // wake; if it failed to, waiter.join() would hang.
    ASSERT_TRUE(sync_test::word_is(once.state_and_queued, RUNNING | QUEUED));
    release = true;
    runner.join();
    waiter.join();
    EXPECT_TRUE(waiter_ran);
    // The forced run returned normally, which replaces the poisoned state with a complete one.
    EXPECT_TRUE(once.is_completed());
}

TEST(RawOnce, PoisonedStateKeepsQueuedBitForWaiters) {
    Once once;
    // The closure returns normally, yet poison() makes the call end in POISONED instead of
    // COMPLETE, with no exception involved.
    once.call(true, [](OnceState* s) { s->poison(); });  // asks to be treated as failed
    EXPECT_EQ(once.state_and_queued.load(), POISONED);
    // wait with the flag waits through a poisoned state and announces itself.
    std::atomic<bool> back{false};
    std::thread w([&] {
        // With false this call would panic on the poisoned word, as the death test below shows.
        once.wait(true, ZEL_HERE());
        back = true;
    });
    ASSERT_TRUE(sync_test::word_is(once.state_and_queued, POISONED | QUEUED));
    // A re-run keeps the bit and wakes the waiter at the end.
    once.call(true, [&](OnceState* s) {
        EXPECT_TRUE(s->poisoned);
        // w is still inside wait at this point, and the bit has to survive the change from
        // POISONED to RUNNING for the end of the run to know of it.
        EXPECT_EQ(once.state_and_queued.load(), RUNNING | QUEUED);
    });
    w.join();
    EXPECT_TRUE(back);
    EXPECT_EQ(once.state_and_queued.load(), COMPLETE);
    once.wait(false, ZEL_HERE());  // complete: returns at once
}

// wait runs nothing itself: on an incomplete Once it queues until some other thread's call has
// finished.
TEST(RawOnce, WaitOnIncompleteReturnsAfterTheRun) {
    Once once;
    std::atomic<bool> back{false};
    std::thread w([&] {
        once.wait(false, ZEL_HERE());
        back = true;
    });
    ASSERT_TRUE(sync_test::word_is(once.state_and_queued, INCOMPLETE | QUEUED));
    // No race here: nothing has run the Once yet, so wait cannot have returned.
    EXPECT_FALSE(back);
    once.call(false, [](OnceState*) {});
    w.join();
    EXPECT_TRUE(back);
}

// set_state changes the word directly without running a closure. The Once is local and no other
// thread sees it.
TEST(RawOnce, ExclusiveStates) {
    Once once;
    EXPECT_EQ(once.state(), ExclusiveState::Incomplete);
    once.set_state(ExclusiveState::Poisoned);
    EXPECT_EQ(once.state_and_queued.load(), POISONED);
    EXPECT_EQ(once.state(), ExclusiveState::Poisoned);
    once.set_state(ExclusiveState::Complete);
    EXPECT_TRUE(once.is_completed());
}

TEST(OnceDeathTest, PoisonedOnceWithoutForcePanicsAtTheCaller) {
    Once once;
    once.call(true, [](OnceState* s) { s->poison(); });
    // EXPECT_DEATH runs its statement in a child process, so the panic ends only the child and the
    // parent's once stays poisoned for the next check. The pattern wants this file's name, which
    // means the panic reports the caller's position and not one inside the library.
    EXPECT_DEATH(once.call(false, [](OnceState*) {}),
                 "panicked at tests/sync/once_test.cpp:[0-9]+:[0-9]+:\n"
                 "Once instance has previously been poisoned");
    EXPECT_DEATH(once.wait(false, ZEL_HERE()), "Once instance has previously been poisoned");
    zel::sync::once::Once pub;
    pub.call_once_force([](OnceState& s) { s.poison(); });
    EXPECT_DEATH(pub.call_once([] {}),
                 "tests/sync/once_test.cpp:[0-9]+:[0-9]+:\n"
                 "Once instance has previously been poisoned");
    EXPECT_DEATH(pub.wait(), "Once instance has previously been poisoned");
}

// ------------------------------------------------------------ public Once

TEST(PublicOnce, CallOnceAndForce) {
    zel::sync::once::Once once;
    int runs = 0;
    EXPECT_FALSE(once.is_completed());
    try {
        once.call_once([&] {
            ++runs;
            throw std::runtime_error("first run fails");
        });
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(once.is_completed());
    bool saw_poisoned = false;
    // The throw above left the Once poisoned; plain call_once would panic here, while the forced
    // form runs and is told about the earlier failure.
    once.call_once_force([&](OnceState& s) {
        saw_poisoned = s.is_poisoned();
        ++runs;
    });
    EXPECT_TRUE(saw_poisoned);
    EXPECT_TRUE(once.is_completed());
    once.call_once([&] { ++runs; });
    once.call_once_force([&](OnceState&) { ++runs; });
    once.wait();
    once.wait_force();
    // The failed run and the forced run count one each; the two calls and two waits after
    // completion add nothing.
    EXPECT_EQ(runs, 2);
}

// --------------------------------------------------------------- OnceLock

TEST(OnceLockTest, FirstInitialiserWinsAndSetReturnsTheLoser) {
    OnceLock<std::string> cell;
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_EQ(cell.get_or_init([] { return std::string("first"); }), "first");
    EXPECT_EQ(cell.get_or_init([] { return std::string("second"); }), "first");
    // A set on a full cell changes nothing and hands the rejected value back as the error.
    auto r = cell.set("third");
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), "third");
    // take moves the value out and resets the cell to uninitialised, which is why the later set
    // succeeds.
    zel::Option<std::string> taken = cell.take();
    ASSERT_TRUE(taken.is_some());
    EXPECT_EQ(taken.value(), "first");
    EXPECT_FALSE(cell.is_initialized());
    EXPECT_TRUE(cell.set("fourth").is_ok());
    EXPECT_EQ(*cell.get(), "fourth");
}

TEST(OnceLockTest, FailedInitialiserLeavesItEmptyAndTheNextRuns) {
    OnceLock<int> cell;
    // An error result is passed to the caller and stores no value, but it leaves the word
    // POISONED, not INCOMPLETE.
    auto r = cell.get_or_try_init([] { return zel::Result<int, const char*>::err("no"); });
    ASSERT_TRUE(r.is_err());
    EXPECT_STREQ(r.error(), "no");
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_EQ(cell.raw().state_and_queued.load(), POISONED);
    // A throwing initialiser poisons the word too; OnceLock ignores that.
    try {
        cell.get_or_init([]() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(cell.get(), nullptr);
    // Two failures have come before, one by error and one by exception, and the initialiser still
    // runs without any forcing.
    auto ok = cell.get_or_try_init([] { return zel::Result<int, const char*>::ok(7); });
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(*ok.value(), 7);
    EXPECT_EQ(*cell.get(), 7);
}

TEST(OnceLockTest, ConcurrentInitialisersRunOnce) {
    OnceLock<int> cell;
    std::atomic<int> runs{0};
    std::vector<std::thread> ts;
    std::atomic<int> sum{0};
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            // Whichever thread wins, the value lies between 100 and 107, so each thread that
            // received a real value adds 1 and the sum reaches 8.
            sum += cell.get_or_init([&] {
                ++runs;
                return 100 + i;
            }) >= 100
                       ? 1
                       : 0;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sum, 8);
}

struct Counted {
    static inline int drops = 0;
    int v;
    explicit Counted(int x) : v(x) {}
    // The source is marked with -1 so that its destructor is not counted. Moving Counted(1) into a
    // cell therefore gives one drop, for the final holder, however many moves it took. Values must
    // not be negative.
    Counted(Counted&& o) : v(o.v) { o.v = -1; }
    ~Counted() {
        if (v >= 0) ++drops;
    }
};

TEST(OnceLockTest, DropsTheValueOnlyWhenComplete) {
    Counted::drops = 0;
    { OnceLock<Counted> empty; }
    EXPECT_EQ(Counted::drops, 0);
    {
        OnceLock<Counted> full;
        full.get_or_init([] { return Counted(1); });
    }
    EXPECT_EQ(Counted::drops, 1);
}

TEST(OnceLockDeathTest, DropInARunningStatePanics) {
    // The word is overwritten by hand with a state no destructor should meet, and the cell then
    // leaves its scope inside the statement, so the panic comes from its destructor.
    EXPECT_DEATH(
        {
            OnceLock<Counted> cell;
            cell.raw().state_and_queued = RUNNING | QUEUED;
        },
        "internal error: entered unreachable code: invalid Once state");
}

// --------------------------------------------------------------- LazyLock

TEST(LazyLockTest, ForcesOnceAndDropsWhatItHolds) {
    // The counter is static and shared with the OnceLock tests, so each test that reads it starts
    // from zero.
    Counted::drops = 0;
    int calls = 0;
    {
        // Construction only stores the function; the first access below calls it and the second
        // reuses the value.
        LazyLock<Counted, std::function<Counted()>> lazy([&] {
            ++calls;
            return Counted(5);
        });
        EXPECT_EQ(lazy->v, 5);
        EXPECT_EQ((*lazy).v, 5);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Counted::drops, 1);
    {
        LazyLock<Counted, std::function<Counted()>> never([&] { return Counted(6); });
    }
    EXPECT_EQ(Counted::drops, 1);  // only the initialiser was dropped
}

TEST(LazyLockDeathTest, PanickingInitialiserIsNotCalledAgain) {
    int calls = 0;
    LazyLock<int, std::function<int()>> lazy([&]() -> int {
        ++calls;
        throw std::runtime_error("boom");
    });
    // force lets the initialiser's exception through to its caller and leaves the lock poisoned.
    // Unlike OnceLock, a later use does not try again.
    EXPECT_THROW(lazy.force(), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lazy.raw().state_and_queued.load(), POISONED);
    EXPECT_DEATH(lazy.force(), "LazyLock instance has previously been poisoned");
    EXPECT_EQ(calls, 1);
}

// ------------------------------------------------------------- LazyGlobal

// Neither copied nor moved: the value is made in place; counts its drops.
struct Pinned {
    static inline int drops = 0;
    int v;
    explicit Pinned(int x) : v(x) {}
    // Deleting the copy constructor also leaves the type without a move constructor, so
    // get_or_init compiles only if the initialiser's result is built directly in the cell's
    // storage.
    Pinned(const Pinned&) = delete;
    ~Pinned() { ++drops; }
};
// A global of it registers nothing at exit.
static_assert(std::is_trivially_destructible_v<LazyGlobal<Pinned>>);
constinit LazyGlobal<Pinned> GLOBAL_PINNED{};

TEST(LazyGlobalTest, ConcurrentFirstUsesMakeOneValueInPlaceAndNeverDropIt) {
    std::atomic<int> runs{0};
    std::vector<std::thread> ts;
    // Sized up front so that each thread writes just its own slot and needs no lock; the slots are
    // read after the joins.
    std::vector<Pinned*> seen(8);
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            seen[i] = &GLOBAL_PINNED.get_or_init([&] {
                ++runs;
                return Pinned(40 + i);
            });
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(runs, 1);
    // get_unchecked is used only after the joins, when the value is known to exist.
    for (Pinned* p : seen) EXPECT_EQ(p, GLOBAL_PINNED.get_unchecked());
    EXPECT_GE(GLOBAL_PINNED.get_unchecked()->v, 40);
    {
        // A LazyGlobal that does leave its scope must not destroy its value either; the drop count
        // after the block covers this one and the global.
        LazyGlobal<Pinned> local;
        EXPECT_EQ(local.get_or_init([] { return Pinned(1); }).v, 1);
        // The cell is already filled, so this initialiser must not be called; if it were, the
        // exception would fail the test.
        EXPECT_EQ(local.get_or_init([]() -> Pinned { throw std::runtime_error("not again"); }).v, 1);
    }
    EXPECT_EQ(Pinned::drops, 0);
}

TEST(LazyGlobalDeathTest, AFailedInitialiserPoisonsAndTheNextUsePanicsAtItsCaller) {
    LazyGlobal<int> cell;
    try {
        cell.get_or_init([]() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {}
    // The second initialiser would succeed, but the poisoned word makes the call panic before
    // using it.
    EXPECT_DEATH(cell.get_or_init([] { return 1; }),
                 "panicked at tests/sync/once_test.cpp:[0-9]+:[0-9]+:\n"
                 "Once instance has previously been poisoned");
}

}  // namespace
