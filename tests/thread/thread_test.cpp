// Threads seen from inside one process: names as the kernel and the C
// library report them, OS ids against gettid, values and payloads through
// join, stack sizes as pthread_getattr_np sees them, the current-thread
// slot, spawn hooks, scopes and thread-local destructors.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "hooks.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/sys/thread_local/destructors.hpp"
#include "zel/system/thread/local.hpp"
#include "zel/system/thread/spawn.hpp"

using zel::Str;
namespace th = zel::thread;

// Declared by hand because glibc exports this function without a public header. It stays outside
// the unnamed namespace so that it names the library's symbol.
extern "C" size_t __pthread_get_minstack(const pthread_attr_t*);

namespace {

// Copies by length, so the text needs no terminating null.
std::string str(Str s) { return std::string(s.chars, s.len); }
std::string str(const zel::string::String& s) { return str(s.as_str()); }
// Asks the kernel directly, which gives os_id() a value to be compared with that does not come
// from the library under test.
long gettid_now() { return ::syscall(SYS_gettid); }

// The /proc entry exists only while the thread does, so the thread itself has to call this before
// it ends.
std::string comm_of(long tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string line;
    std::getline(f, line);
    return line;
}

TEST(ThreadNames, KernelAndCLibrarySeeTheFirst15Bytes) {
    // Linux keeps 16 bytes with the terminator, so 15 remain, and the cut counts bytes, not
    // characters. In the last name "naïve-thread-" takes 14 bytes, so the cut falls in the middle
    // of the first two-byte "é".
    const std::string names[] = {"worker", "", "exactly15bytes!", "a-twenty-byte-name!!", "naïve-thread-ééé"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        struct Seen {
            std::string comm, getname, handle;
        };
        auto h = th::Builder().name(Str(name.data(), name.size())).spawn([] {
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            Seen s{comm_of(gettid_now()), buf, ""};
            zel::Option<Str> n = th::current::current().name();
            s.handle = n.is_some() ? str(n.value()) : "<none>";
            return s;
        });
        ASSERT_TRUE(h.is_ok());
        auto r = h.value().join();
        ASSERT_TRUE(r.is_ok());
        // An empty name still names the thread (with nothing).
        std::string cut = name.substr(0, 15);
        EXPECT_EQ(r.value().comm, cut);
        EXPECT_EQ(r.value().getname, cut);
        EXPECT_EQ(r.value().handle, name);  // the handle keeps the whole name
    }
}

TEST(ThreadNames, UnnamedThreadsKeepTheProcessNameAndHaveNone) {
    // On Linux a new thread starts with the name of the thread that created it, so a name left
    // unset shows up as the parent's.
    char parent[64] = {};
    pthread_getname_np(pthread_self(), parent, sizeof parent);
    auto r = th::spawn([] {
                 char buf[64] = {};
                 pthread_getname_np(pthread_self(), buf, sizeof buf);
                 return std::make_pair(std::string(buf), th::current::current().name().is_none());
             }).join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().first, parent);
    EXPECT_TRUE(r.value().second);
}

TEST(ThreadIds, OsIdIsTheKernelsAndIdsAreFreshAndStable) {
    struct Seen {
        long tid;
        zel::u64 os_id, id, id_again;
        bool same_handle;
    };
    auto h = th::spawn([] {
        th::Thread a = th::current::current();
        th::Thread b = th::current::current();
        // 0 stands for a missing OS id. No thread has kernel id 0, so the comparison with gettid
        // then fails.
        return Seen{gettid_now(), a.os_id().is_some() ? a.os_id().value() : 0, a.id().value, th::current::id::ID,
                    a.ptr_eq(b)};
    });
    // The id as the spawner's handle gives it; the thread's handle and its thread-local ID must
    // both agree with it.
    zel::u64 spawned_id = h.thread().id().value;
    auto r = h.join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().os_id, static_cast<zel::u64>(r.value().tid));
    EXPECT_EQ(r.value().id, spawned_id);
    EXPECT_EQ(r.value().id_again, spawned_id);
    EXPECT_TRUE(r.value().same_handle);
    EXPECT_NE(spawned_id, th::current::current().id().value);
    // The spawner's handle saw the id the thread set for itself.
    EXPECT_GT(spawned_id, 0u);
}

TEST(ThreadIds, ThreadOutsideTheLibraryGetsAHandleOnFirstUse) {
    struct Out {
        long tid;
        zel::u64 os_id, slot_before, slot_after;
    } out{};
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void* p) -> void* {
            auto* o = static_cast<Out*>(p);
            // Has to be read before current(), which fills the slot on first use.
            o->slot_before = th::current::CURRENT;
            th::Thread me = th::current::current();
            o->tid = gettid_now();
            o->os_id = me.os_id().is_some() ? me.os_id().value() : 0;
            o->slot_after = th::current::CURRENT;
            return nullptr;
        },
        &out);
    // The join keeps `out` alive while the thread writes to it and orders those writes before the
    // reads below.
    pthread_join(t, nullptr);
    EXPECT_EQ(out.slot_before, 0u);
    // The bound shuts out 1 and 2 as well as the empty slot's 0.
    EXPECT_GT(out.slot_after, 2u);
    EXPECT_EQ(out.os_id, static_cast<zel::u64>(out.tid));
}

TEST(Join, ValuesAndPanicPayloadsComeBack) {
    auto v = th::spawn([] { return 6 * 7; }).join();
    ASSERT_TRUE(v.is_ok());
    EXPECT_EQ(v.value(), 42);
    // The return type is spelled out because the body never returns a value; without it the
    // closure would be deduced as void.
    auto p = th::spawn([]() -> int { ZEL_PANIC("worker failed {}", 3); }).join();
    ASSERT_TRUE(p.is_err());
    EXPECT_EQ(str(p.error().text()), "worker failed 3");
    auto u = th::spawn([] {}).join();
    EXPECT_TRUE(u.is_ok());
}

TEST(Join, ThreadExitPassesThroughAndJoinSaysSo) {
    // Static because a local class cannot use the automatic variables of its enclosing function;
    // it is therefore reset below for repeated runs.
    static std::atomic<int> cleanups{0};
    struct Cleanup {
        ~Cleanup() { ++cleanups; }
    };
    cleanups = 0;
    auto r = th::spawn([]() -> int {
                 Cleanup c;
                 // glibc carries out pthread_exit by unwinding the stack, which is why ~Cleanup
                 // runs. A catch-all on the way that swallowed this unwinding would end the
                 // process, so the thread layer has to let it pass.
                 pthread_exit(nullptr);
             }).join();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(str(r.error().text()), "thread exited without returning");
    EXPECT_EQ(cleanups.load(), 1);
    // In a scope: the count still goes down, so the scope ends.
    th::scope([](const th::Scope& s) {
        s.spawn([] {
            Cleanup c;
            pthread_exit(nullptr);
        });
    });
    // One cleanup from the plain thread and one from the scoped thread.
    EXPECT_EQ(cleanups.load(), 2);
}

TEST(Join, IsFinishedOnceTheResultIsIn) {
    std::atomic<bool> go{false};
    auto h = th::spawn([&] {
        while (!go.load()) usleep(100);
        return 5;
    });
    // Cannot race: the closure does not return until `go` is set on the next line.
    EXPECT_FALSE(h.is_finished());
    go = true;
    while (!h.is_finished()) usleep(100);
    auto r = h.join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 5);
}

TEST(Join, DroppedHandleDetachesAndTheThreadStillRuns) {
    std::atomic<int> ran{0};
    {
        // The handle dies at the end of this block without a join.
        auto h = th::spawn([&] { ran = 1; });
    }
    // With no handle left to join, this polls for up to 2000 rounds of 1 ms, about two seconds.
    for (int i = 0; i < 2000 && ran.load() == 0; ++i) usleep(1000);
    EXPECT_EQ(ran.load(), 1);
}

// The stack a thread really got, as the C library reports it.
size_t stack_of_new_thread(zel::usize request) {
    auto h = th::Builder().stack_size(request).spawn([] {
        pthread_attr_t a;
        // Asks about the running thread, so the answer is the stack it has and not the size
        // requested. The call allocates inside the attribute object, hence the destroy below.
        pthread_getattr_np(pthread_self(), &a);
        size_t size = 0;
        pthread_attr_getstacksize(&a, &size);
        pthread_attr_destroy(&a);
        return size;
    });
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a size.
    EXPECT_TRUE(h.is_ok());
    auto r = h.value().join();
    EXPECT_TRUE(r.is_ok());
    return r.value();
}

TEST(StackSize, RequestsAreHonouredAndSmallOnesRaisedToTheMinimum) {
    pthread_attr_t a;
    pthread_attr_init(&a);
    // Looked up at run time because the minimum depends on the system and on how much static
    // thread-local storage the process has.
    size_t min = __pthread_get_minstack(&a);
    pthread_attr_destroy(&a);
    // The check is "at least", because the C library may give more than was asked for: 1, 3 and 8
    // MiB here.
    for (zel::usize request : {zel::usize{1} << 20, zel::usize{3} << 20, zel::usize{8} << 20})
        EXPECT_GE(stack_of_new_thread(request), request) << request;
    EXPECT_GE(stack_of_new_thread(16 * 1024), min);
    EXPECT_GE(stack_of_new_thread(0), min);
    // Without __pthread_get_minstack the floor is 128 KiB.
    zel::usize saved = zel::sys::thread::unix_::MIN_STACK_LOOKUP.exchange(0);
    // 0x20000 is 131072, eight times the 16384 requested, so only the raised floor can satisfy
    // this.
    EXPECT_GE(stack_of_new_thread(16 * 1024), 0x20000u);
    zel::sys::thread::unix_::MIN_STACK_LOOKUP.store(saved);
}

TEST(DebugForms, ThreadIdAndThread) {
    // Handles made directly with fixed ids, so the expected text can be exact; no thread stands
    // behind them.
    th::Thread named = th::Thread::new_(th::id::ThreadId{77}, zel::string::String::from("w"));
    th::Thread unnamed = th::Thread::new_(th::id::ThreadId{78}, zel::None);
    EXPECT_EQ(str(zel::format<"{:?}">(named.id())), "ThreadId(77)");
    EXPECT_EQ(str(zel::format<"{:?}">(named)), "Thread { id: ThreadId(77), name: Some(\"w\"), .. }");
    EXPECT_EQ(str(zel::format<"{:?}">(unnamed)), "Thread { id: ThreadId(78), name: None, .. }");
    // The name holds a real quote and a real newline, and the debug form must print both as
    // escapes.
    th::Thread odd = th::Thread::new_(th::id::ThreadId{79}, zel::string::String::from("a\"b\n"));
    EXPECT_EQ(str(zel::format<"{:?}">(odd)), "Thread { id: ThreadId(79), name: Some(\"a\\\"b\\n\"), .. }");
    EXPECT_TRUE(unnamed.os_id().is_none());  // set only by the thread itself
    th::thread::Inner* raw = named.into_raw();
    // Takes back the reference that into_raw gave up, so each into_raw needs exactly one from_raw.
    th::Thread back = th::Thread::from_raw(raw);
    EXPECT_EQ(back.id().value, 77u);
    // The raw pointer addresses the Inner itself, with no offset for a header.
    EXPECT_EQ(reinterpret_cast<char*>(raw) - reinterpret_cast<char*>(&back.inner()), 0);
}

TEST(Park, UnparkBeforeOrWhileParkedReleasesTheThread) {
    std::atomic<int> stage{0};
    auto h = th::spawn([&] {
        th::park();  // a token left by the unpark below, or woken by it
        stage = 1;
        th::park();
        stage = 2;
    });
    h.thread().unpark();
    while (stage.load() != 1) usleep(100);
    // Sent only after stage 1, when the first park has returned, so this unpark can only serve the
    // second one, whether that has begun or not.
    h.thread().unpark();
    ASSERT_TRUE(h.join().is_ok());
    EXPECT_EQ(stage.load(), 2);
}

TEST(DebugForms, AccessErrorAndItsPanic) {
    th::local::AccessError e;
    EXPECT_EQ(str(zel::format<"{}|{:?}">(e, e)), "already destroyed|AccessError");
    auto r = zel::catch_unwind([] { th::local::panic_access_error(ZEL_HERE()); });
    ASSERT_TRUE(r.is_err());
    // After the fixed sentence comes the error's debug form, hence "AccessError" and not "already
    // destroyed".
    EXPECT_EQ(str(r.error().text()),
              "cannot access a Thread Local Storage value during or after destruction: AccessError");
}

// ------------------------------------------------------------ spawn hooks

using hooks::node;

std::vector<std::string> events;  // guarded by the joins below
int hook_drops = 0;

// A hook that logs its call and counts its own destruction. `live` moves along with the object, so
// however often a hook is moved on its way into a box, it adds exactly one to hook_drops.
struct Hook {
    const char* tag;
    bool live = true;
    Hook(const char* t) : tag(t) {}
    Hook(Hook&& o) : tag(o.tag), live(o.live) { o.live = false; }
    ~Hook() { hook_drops += live; }
    // Runs on the spawning thread, with the handle of the thread to come; the callable it returns
    // runs in the new thread.
    zel::thread::lifecycle::BoxFnOnce operator()(const th::Thread* t) const {
        events.push_back(std::string("hook ") + tag + " for " + std::to_string(t->id().value));
        // A local copy, so the callable holds the tag itself and not a pointer to this hook, which
        // may be gone by then.
        const char* what = tag;
        return hooks::box_once([what] { events.push_back(std::string("run ") + what); });
    }
};

th::spawnhook::HookFn boxed_hook(const char* tag) { return hooks::box_hook(Hook(tag)); }

TEST(SpawnHooks, RunOnTheParentInListOrderAndTheirCallablesFirstInTheChild) {
    events.clear();
    hook_drops = 0;
    auto& slot = th::spawnhook::SPAWN_HOOKS;
    // Puts the list a, b straight into this thread's slot, which thereby holds the one reference
    // to its first node.
    slot.hooks.first = node(boxed_hook("a"), node(boxed_hook("b"), nullptr));
    th::spawnhook::SpawnHookNode* first = slot.hooks.first;
    auto h = th::spawn([first] {
        events.push_back("body");
        // The child inherited the parent's list by reference.
        return th::spawnhook::SPAWN_HOOKS.hooks.first == first;
    });
    std::string id = std::to_string(h.thread().id().value);
    auto r = h.join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_TRUE(r.value());
    // Both hooks finish on the parent before either callable runs, and the join makes it possible
    // to read the log without a lock.
    EXPECT_EQ(events, (std::vector<std::string>{"hook a for " + id, "hook b for " + id, "run a", "run b", "body"}));
    EXPECT_EQ(first->strong.load(), 1u);  // the child's reference went with it
    th::spawnhook::SpawnHooks list = slot.hooks;
    // The slot is emptied before the list is released, so no later spawn or thread exit finds
    // freed nodes in it.
    slot.hooks.first = nullptr;
    th::spawnhook::SpawnHooks::drop(list);
    EXPECT_EQ(hook_drops, 2);
}

TEST(SpawnHooks, ABoxedCallOnceCallableIsConsumedByItsCall) {
    static int destroyed = 0;
    struct Owner {
        std::string text = "owned";  // a member with storage of its own
        bool live = true;
        Owner() = default;
        Owner(Owner&& o) : text(std::move(o.text)), live(o.live) { o.live = false; }
        ~Owner() { destroyed += live; }
        void operator()() const { events.push_back(text); }
    };
    events.clear();
    destroyed = 0;
    zel::thread::lifecycle::call_once_and_free(hooks::box_once(Owner{}));
    EXPECT_EQ(events, (std::vector<std::string>{"owned"}));
    // 0 would mean the callable was leaked and 2 that it was destroyed twice; moved-from copies do
    // not count.
    EXPECT_EQ(destroyed, 1);
}

TEST(SpawnHooks, LongListsAreFreedWithoutRecursion) {
    // On a small stack: a recursive release would overflow it.
    auto h = th::Builder().stack_size(64 * 1024).spawn([] {
        hook_drops = 0;
        th::spawnhook::SpawnHookNode* head = nullptr;
        for (int i = 0; i < 200000; ++i) head = node(boxed_hook("x"), head);
        // A shared tail stays: the release stops at the first shared node.
        th::spawnhook::SpawnHookNode* shared = head;
        // Steps to the 1001st node, leaving 1000 nodes in front of it that nobody else refers to.
        for (int i = 0; i < 1000; ++i) shared = shared->next;
        // With a second reference the first drop only lowers this node's count to 1, so everything
        // from here on stays valid for the second drop.
        shared->strong.fetch_add(1);
        th::spawnhook::SpawnHooks::drop(th::spawnhook::SpawnHooks{head});
        int first_pass = hook_drops;
        th::spawnhook::SpawnHooks::drop(th::spawnhook::SpawnHooks{shared});
        return std::make_pair(first_pass, hook_drops);
    });
    ASSERT_TRUE(h.is_ok());
    auto r = h.value().join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().first, 1000);
    // The second drop frees the remaining 199000 nodes, which brings the total to 200000.
    EXPECT_EQ(r.value().second, 200000);
}

// ------------------------------------------------------------ scopes

TEST(Scope, WaitsForEveryThreadAndTheyMayBorrow) {
    std::atomic<int> done{0};
    int local[4] = {0, 0, 0, 0};
    th::scope([&](const th::Scope& s) {
        // The index is captured by value because the loop moves on while the threads still sleep.
        for (int i = 0; i < 4; ++i)
            s.spawn([&, i] {
                // Sleeps of 80, 60, 40 and 20 ms, so the threads tend to finish in reverse order
                // and well after the scope's closure has returned.
                usleep(20000 * (4 - i));
                // Each thread writes only its own element, so no lock is needed; the sum 1 + 2 + 3
                // + 4 is the 10 checked below.
                local[i] = i + 1;
                ++done;
            });
    });
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(local[0] + local[1] + local[2] + local[3], 10);
}

TEST(Scope, JoinedPanicIsHandledAndTheCountTracksThreads) {
    // Both start at values that would fail the checks, so a closure that never ran cannot pass.
    zel::usize during = 0, after_join = 1;
    auto out = th::scope([&](const th::Scope& s) {
        auto h = s.spawn([]() -> int { zel::panicking::panic("joined", ZEL_HERE()); });
        // Still 1 even if the thread has already panicked, because the handle keeps a reference to
        // the result until the join.
        during = s.raw().data->num_running_threads.load();
        auto r = h.join();
        // Joined: both references to the result are gone.
        after_join = s.raw().data->num_running_threads.load();
        return r.is_err() ? str(r.error().text()) : std::string("no panic");
    });
    EXPECT_EQ(out, "joined");  // and no "a scoped thread panicked": it was handled
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(after_join, 0u);
}

TEST(Scope, ScopeDataCountsAndOverflowPanicsWithoutChangingTheCount) {
    // Used without a running scope, so the test alone moves the count: up twice, then down twice,
    // the second time reporting a panic.
    th::scoped::ScopeData d{{0}, {false}, th::current::current()};
    d.increment_num_running_threads();
    d.increment_num_running_threads();
    d.decrement_num_running_threads(false);
    EXPECT_EQ(d.num_running_threads.load(), 1u);
    EXPECT_FALSE(d.a_thread_panicked.load());
    d.decrement_num_running_threads(true);
    EXPECT_TRUE(d.a_thread_panicked.load());
    th::scoped::Scope sc{&d};
    // rfind with position 0 is a prefix test; the text after it holds the thread's id, which
    // varies from run to run.
    EXPECT_EQ(
        str(zel::format<"{:?}">(sc))
            .rfind("Scope { num_running_threads: 0, a_thread_panicked: true, main_thread: Thread { id: ThreadId(", 0),
        0u);
    // One more than half the range, 2^63 with a 64-bit usize, which is past the limit that
    // increment accepts.
    d.num_running_threads = (~zel::usize{0} >> 1) + 1;
    auto r = zel::catch_unwind([&] { d.increment_num_running_threads(); });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(str(r.error().text()), "too many running threads in thread scope");
    // The refused increment leaves no trace, so a caught panic does not make the scope wait for a
    // thread that was never started.
    EXPECT_EQ(d.num_running_threads.load(), (~zel::usize{0} >> 1) + 1);
}

// ------------------------------------------------------- TLS destructors

std::vector<int> dtor_order;
// The pointer is never followed; it only carries a small number that identifies the registration.
void record(void* p) { dtor_order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(p))); }
void record_and_register(void* p) {
    record(p);
    // Registered while destructors run: runs in the same pass.
    zel::sys::thread_local_::destructors::list::register_(reinterpret_cast<void*>(99), &record);
}
// Wraps the function pointer so that pthread_create can be handed an object pointer; C++ does not
// guarantee a cast between function pointers and void*.
struct Reg {
    void (*reg)(void*, zel::sys::thread_local_::Dtor);
};

TEST(TlsDestructors, LastRegisteredFirstOnBothPaths) {
    using namespace zel::sys::thread_local_::destructors;
    const Reg paths[] = {{&linux_like::register_}, {&list::register_}};
    for (const Reg& p : paths) {
        dtor_order.clear();
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void* arg) -> void* {
                auto reg = static_cast<const Reg*>(arg)->reg;
                reg(reinterpret_cast<void*>(1), &record);
                reg(reinterpret_cast<void*>(2), &record);
                reg(reinterpret_cast<void*>(3), &record);
                return nullptr;
            },
            const_cast<Reg*>(&p));
        // Thread-local destructors finish before the join returns, so the order is complete and
        // can be read without a lock.
        pthread_join(t, nullptr);
        EXPECT_EQ(dtor_order, (std::vector<int>{3, 2, 1}));
    }
    // The fallback list: a destructor that registers another.
    dtor_order.clear();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void*) -> void* {
            list::register_(reinterpret_cast<void*>(1), &record);
            list::register_(reinterpret_cast<void*>(2), &record_and_register);
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    // 2 was registered last and runs first; the 99 it adds is then the newest entry and so comes
    // before 1.
    EXPECT_EQ(dtor_order, (std::vector<int>{2, 99, 1}));
}

// The handle goes last, after the thread's other destructors: they may
// still ask for it.
void ask_current(void* p) { *static_cast<zel::u64*>(p) = th::current::current().id().value; }

TEST(TlsDestructors, HandleOutlivesTheOtherDestructors) {
    using namespace zel::sys::thread_local_::destructors;
    for (auto reg : {&linux_like::register_, &list::register_}) {
        // Static, so the closure can use it without a capture and its address stays valid while
        // the thread winds down.
        static zel::u64 seen;
        seen = 0;
        // The closure only registers; ask_current runs after it has returned, during the thread's
        // exit.
        auto h = th::spawn([reg] { reg(&seen, &ask_current); });
        zel::u64 id = h.thread().id().value;
        ASSERT_TRUE(h.join().is_ok());
        // Equality shows the original handle was still there: thread ids start at 1, so the 0 set
        // above would mean that the destructor never ran.
        EXPECT_EQ(seen, id);
    }
}

}  // namespace
