// Lock poisoning. Panics do not unwind yet, so this program stands in for
// the panic counts: it defines the library's "is this thread panicking"
// function itself (the program's definition takes precedence over the
// library's), answering true while a C++ exception unwinds.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <thread>

#include "sync_support.hpp"
#include "zel/system/panicking/panic_count.hpp"
#include "zel/system/sync/poison/condvar.hpp"
#include "zel/system/sync/poison/mutex.hpp"
#include "zel/system/sync/poison/rwlock.hpp"

bool zel::panicking::panic_count::is_panicking() { return std::uncaught_exceptions() > 0; }

namespace {

using zel::sync::poison::Condvar;
using zel::sync::poison::Mutex;
using zel::sync::poison::RwLock;

// Runs f, which throws while holding a guard, and swallows the exception.
template <typename F> void unwind_through(F f) {
    try {
        f();
    } catch (const std::runtime_error&) {}
}

TEST(Poison, MutexReleasedDuringAPanicIsPoisoned) {
    Mutex<int> m(1);
    EXPECT_FALSE(m.is_poisoned());
    {
        auto r = m.lock();
        ASSERT_TRUE(r.is_ok());
        *r.value() = 2;
    }
    EXPECT_FALSE(m.is_poisoned());  // a normal release does not poison
    unwind_through([&] {
        auto g = m.lock();
        *g.value() = 3;
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(m.is_poisoned());
    // Still lockable; the guard comes inside the error, with the data.
    auto r = m.lock();
    ASSERT_TRUE(r.is_err());
    auto g = r.error().into_inner();
    EXPECT_EQ(*g, 3);
    auto t = m.try_lock();
    ASSERT_TRUE(t.is_err());
    EXPECT_TRUE(t.error().is_would_block());  // held by us
}

TEST(Poison, TryLockAndGetMutReportTheFlag) {
    Mutex<int> m(5);
    unwind_through([&] {
        auto g = m.lock();
        throw std::runtime_error("boom");
    });
    {
        auto t = m.try_lock();
        ASSERT_TRUE(t.is_err());
        ASSERT_TRUE(t.error().is_poisoned());
        EXPECT_EQ(*t.error().poison_error().get_ref(), 5);
    }
    EXPECT_TRUE(m.get_mut().is_err());
    m.clear_poison();
    EXPECT_TRUE(m.get_mut().is_ok());
    EXPECT_TRUE(m.lock().is_ok());
}

struct LocksInDestructor {
    Mutex<int>* m;
    ~LocksInDestructor() {
        // Locked while the thread is already panicking: releasing it in the
        // same panic does not poison.
        auto g = m->lock();
        EXPECT_TRUE(g.is_ok());
    }
};

TEST(Poison, GuardTakenDuringAPanicDoesNotPoison) {
    Mutex<int> m(0);
    unwind_through([&] {
        LocksInDestructor d{&m};
        throw std::runtime_error("boom");
    });
    EXPECT_FALSE(m.is_poisoned());
}

TEST(Poison, OnlyWritersPoisonTheRwLock) {
    RwLock<int> l(1);
    unwind_through([&] {
        auto r = l.read();
        throw std::runtime_error("boom");
    });
    EXPECT_FALSE(l.is_poisoned());
    unwind_through([&] {
        auto w = l.write();
        *w.value() = 2;
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(l.is_poisoned());
    auto r = l.read();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().get_ref(), 2);
    auto w = l.try_write();
    ASSERT_TRUE(w.is_err());
    EXPECT_TRUE(w.error().is_would_block());  // our read guard still holds it
}

TEST(Poison, CondvarWaitReportsThePoisonOfItsMutex) {
    Mutex<int> m(0);
    Condvar cv;
    auto g = m.lock();  // before the notifier can take (and poison) it
    ASSERT_TRUE(g.is_ok());
    std::thread t([&] {
        unwind_through([&] {
            auto g = m.lock();
            *g.value() = 1;
            cv.notify_one();
            throw std::runtime_error("boom");
        });
    });
    auto r = cv.wait_while(std::move(g.value()), [](int& v) { return v == 0; });
    t.join();
    ASSERT_TRUE(r.is_err());  // the notifier unwound while holding the lock
    EXPECT_EQ(*r.error().get_ref(), 1);
    auto timed = cv.wait_timeout(r.error().into_inner(), zel::time::Duration::from_millis(20));
    ASSERT_TRUE(timed.is_err());
    EXPECT_TRUE(timed.error().get_ref().result.timed_out());
}

}  // namespace
