#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zel/system/sys/sync/mutex/futex.hpp"
#include "zel/system/sys/sync/once/futex.hpp"

using namespace zel::sys::sync;

namespace {

// Constant-initialised like the library's globals.
constinit once::futex::Once GLOBAL_ONCE{};

TEST(Once, StartsIncompleteNotZero) {
    // Zero means complete: a zero-filled Once would skip its work.
    EXPECT_EQ(GLOBAL_ONCE.state.load(), once::futex::INCOMPLETE);
    int runs = 0;
    GLOBAL_ONCE.call(false, [&](once::futex::OnceState* s) {
        EXPECT_FALSE(s->poisoned);
        ++runs;
    });
    GLOBAL_ONCE.call(false, [&](once::futex::OnceState*) { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GLOBAL_ONCE.state.load(), once::futex::COMPLETE);
}

TEST(Once, ConcurrentCallersWaitForTheOneRun) {
    for (int round = 0; round < 20; ++round) {
        once::futex::Once once;
        std::atomic<int> runs{0};
        std::atomic<bool> done{false};
        std::atomic<int> saw_done{0};
        std::vector<std::thread> ts;
        for (int i = 0; i < 8; ++i)
            ts.emplace_back([&] {
                once.call(false, [&](once::futex::OnceState*) {
                    ++runs;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    done = true;
                });
                // Nobody returns before the run has finished.
                if (done) ++saw_done;
            });
        for (auto& t : ts) t.join();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(saw_done, 8);
        EXPECT_EQ(once.state.load(), once::futex::COMPLETE);  // no queued bit left behind
    }
}

TEST(Once, UnwindingOutOfTheClosurePoisonsAndForceRunsAgain) {
    once::futex::Once once;
    bool thrown = false;
    try {
        once.call(false, [](once::futex::OnceState*) { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    ASSERT_TRUE(thrown);
    EXPECT_EQ(once.state.load(), once::futex::POISONED);
    bool saw_poison = false;
    once.call(true, [&](once::futex::OnceState* s) { saw_poison = s->poisoned; });
    EXPECT_TRUE(saw_poison);
    EXPECT_TRUE(once.is_completed());
}

TEST(Once, ClosureCanAskToBeTreatedAsFailed) {
    once::futex::Once once;
    once.call(true, [](once::futex::OnceState* s) { s->poison(); });
    EXPECT_EQ(once.state.load(), once::futex::POISONED);
}

TEST(OnceDeathTest, PoisonedOnceWithoutForcePanics) {
    once::futex::Once once;
    once.call(true, [](once::futex::OnceState* s) { s->poison(); });
    EXPECT_DEATH(once.call(false, [](once::futex::OnceState*) {}), "Once instance has previously been poisoned");
}

TEST(RawMutex, ExcludesAndWakesSleepers) {
    mutex::futex::Mutex m;
    long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                m.lock();
                ++counter;
                m.unlock();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 6 * 2000);
    EXPECT_EQ(m.state.load(), 0u);
    EXPECT_TRUE(m.try_lock());
    EXPECT_FALSE(m.try_lock());
    m.unlock();
}

}  // namespace
