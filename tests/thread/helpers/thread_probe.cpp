// Thread behaviour that ends or reports from a whole process: panics in
// threads, the aborts of the current-thread slot and thread start, join
// failures, running out of TLS keys. Findings go to the report descriptor
// as key=value lines.
#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hooks.hpp"
#include "support/probe.hpp"
#include "zel/system/sys/thread_local/destructors.hpp"
#include "zel/system/thread/spawn.hpp"

using zel::Str;
namespace th = zel::thread;

namespace {

using zel_test::report;
std::string mode;
std::string str(Str s) { return std::string(s.chars, s.len); }
long tid() { return ::syscall(SYS_gettid); }

pthread_key_t late_key;

int run() {
    report("main_tid=" + std::to_string(tid()));
    if (mode == "panic_in_named") {
        zel::Option<Str> main_name = th::current::current().name();
        report("main_name=" + (main_name.is_some() ? str(main_name.value()) : std::string("<none>")));
        // The report names the thread; join hands back the payload.
        auto h = th::Builder().name("worker").spawn([]() -> int {
            report("worker_tid=" + std::to_string(tid()));
            zel::panicking::panic("worker gave up", ZEL_HERE());
        });
        auto r = h.value().join();
        report("payload=" + (r.is_err() ? str(r.error().text()) : std::string("none")));
        auto u = th::spawn([] {
                     report("unnamed_tid=" + std::to_string(tid()));
                     zel::panicking::panic("unnamed too", ZEL_HERE());
                 }).join();
        report(std::string("unnamed_err=") + (u.is_err() ? "1" : "0"));
        zel::panicking::panic("main as well", ZEL_HERE());
    }
    if (mode == "nul_name") {
        th::Thread made = th::Thread::new_(th::id::ThreadId::new_(), zel::string::String::from(Str("a\0b", 3)));
        report("returned");
        return 0;
    }
    if (mode == "scope_unjoined_panic") {
        th::scope([](const th::Scope& s) { s.spawn([] { zel::panicking::panic("scoped failure", ZEL_HERE()); }); });
        report("returned");
        return 0;
    }
    if (mode == "join_self") {
        zel::sys::thread::unix_::Thread::join(pthread_self());
        report("returned");
        return 0;
    }
    if (mode == "after_destruction") {
        // A key made after the guard key: its destructor runs after the
        // handle was released.
        auto h = th::spawn([] {
            (void)th::current::current();
            pthread_key_create(&late_key, [](void*) {
                // Key destructors run in key order, and pass
                // again over values set meanwhile: wait for
                // the pass after the guard key's.
                if (th::current::CURRENT != th::current::DESTROYED) {
                    pthread_setspecific(late_key, reinterpret_cast<void*>(1));
                    return;
                }
                th::Thread fresh = th::current::current_or_unnamed();
                report("fresh_id=" + std::to_string(fresh.id().value));
                report("fresh_named=" + std::to_string(fresh.name().is_some()));
                auto r = zel::catch_unwind([] { (void)th::current::current(); });
                report("current=" + (r.is_err() ? str(r.error().text()) : std::string("returned")));
            });
            pthread_setspecific(late_key, reinterpret_cast<void*>(1));
            report("id=" + std::to_string(th::current::current().id().value));
        });
        (void)h.join();
        report("joined");
        return 0;
    }
    if (mode == "reentrant_init") {
        th::current::CURRENT = th::current::BUSY;
        (void)th::current::current();
        report("returned");
        return 0;
    }
    if (mode == "os_id_set") {
        // A spawner passing a handle whose OS id is already known.
        th::Thread handle = th::Thread::new_current(th::id::ThreadId::new_());
        struct Body {
            void operator()() const { report("body ran"); }
        };
        void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(Body), alignof(Body)});
        void* init_mem = zel::alloc::alloc_or_die(
            zel::alloc::Layout{sizeof(th::lifecycle::ThreadInit), alignof(th::lifecycle::ThreadInit)});
        auto* init = new (init_mem) th::lifecycle::ThreadInit{
            handle, th::lifecycle::BoxFnOnce{new (mem) Body{}, &zel::FnTableOf<Body, void>::table}};
        zel::io::IoResult<zel::sys::thread::unix_::Thread> native = zel::sys::thread::unix_::Thread::new_(0, init);
        zel::sys::thread::unix_::Thread::join(native.value().into_raw());
        report("returned");
        return 0;
    }
    if (mode == "start_panics") {
        // A spawn hook's callable runs first on the new thread, outside the
        // closure's catch: its panic must not unwind into the C library.
        struct Boom {
            void operator()() const { zel::panicking::panic("hook callable failed", ZEL_HERE()); }
        };
        auto hook = [](const th::Thread*) { return hooks::box_once(Boom{}); };
        th::spawnhook::SPAWN_HOOKS.hooks.first = hooks::node(hooks::box_hook(hook), nullptr);
        auto h = th::Builder().name("hooked").spawn([] { report("body ran"); });
        (void)h.value().join();
        report("returned");
        return 0;
    }
    if (mode == "tls_dtor_panics") {
        // A spawn-hook list whose hook panics when dropped, destroyed at
        // thread exit.
        auto h = th::spawn([] {
            struct Hook {
                bool live = true;  // only the boxed one panics
                Hook() = default;
                Hook(Hook&& o) : live(o.live) { o.live = false; }
                ~Hook() noexcept(false) {
                    if (live) zel::panicking::panic("hook drop", ZEL_HERE());
                }
                th::lifecycle::BoxFnOnce operator()(const th::Thread*) const { __builtin_trap(); }
            };
            auto* n = hooks::node(hooks::box_hook(Hook{}), nullptr);
            // Through the library's own path, so that the slot's destructor
            // is registered.
            th::spawnhook::ChildSpawnHooks c{{n}, {}};
            th::spawnhook::ChildSpawnHooks::inherit_and_run(&c);
        });
        (void)h.join();
        report("returned");
        return 0;
    }
    if (mode == "tls_dtor_exits") {
        // As above, but the hook's drop ends the thread with pthread_exit:
        // no panic, so the thread ends there and the process goes on.
        auto h = th::spawn([] {
            struct Hook {
                bool live = true;
                Hook() = default;
                Hook(Hook&& o) : live(o.live) { o.live = false; }
                ~Hook() noexcept(false) {
                    if (!live) return;
                    report("hook dropped");
                    pthread_exit(nullptr);
                }
                th::lifecycle::BoxFnOnce operator()(const th::Thread*) const { __builtin_trap(); }
            };
            auto* n = hooks::node(hooks::box_hook(Hook{}), nullptr);
            th::spawnhook::ChildSpawnHooks c{{n}, {}};
            th::spawnhook::ChildSpawnHooks::inherit_and_run(&c);
            report("body ran");
            return 5;
        });
        auto j = h.join();
        report("joined=" + std::to_string(j.is_ok() ? j.value() : -1));
        report("returned");
        return 0;
    }
    report("unknown mode");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    if (mode == "first_id") {
        // Before anything else draws one.
        report("first=" + std::to_string(th::id::ThreadId::new_().value));
        report("second=" + std::to_string(th::id::ThreadId::new_().value));
        return 0;
    }
    if (mode == "key_zero") {
        // The first key of a process is number 0, which the guard key's
        // global cannot hold: it is traded for another and given back.
        (void)th::current::current();
        pthread_key_t k;
        pthread_key_create(&k, nullptr);
        report("next_key=" + std::to_string(k));
        // The guard still works on a thread of its own.
        static zel::u64 seen;
        auto h = th::spawn([] {
            zel::sys::thread_local_::destructors::list::register_(
                &seen, [](void* p) { *static_cast<zel::u64*>(p) = th::current::current().id().value; });
        });
        zel::u64 id = h.thread().id().value;
        (void)h.join();
        report("guard_ran=" + std::to_string(seen == id));
        return 0;
    }
    if (mode == "out_of_keys") {
        pthread_key_t k;
        int n = 0;
        while (pthread_key_create(&k, nullptr) == 0) ++n;
        report("keys=" + std::to_string(n));
        (void)th::current::current();
        report("returned");
        return 0;
    }
    return zel_test::run_as_main(argc, argv, [] { return run(); });
}
