// Spawning threads from C++: zel::thread::spawn(f), a Builder with a name
// and a stack size, join handles that give back f's value or the payload of
// the panic that ended it, and zel::thread::scope for threads that may
// borrow from the caller. This is the generic part of spawning: it is
// compiled into the program and calls the library's pieces (handles, spawn
// hooks, the native thread, the scope's count).
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "zel/base/num/parse.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/base/str/validations.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/thread/unix.hpp"
#include "zel/system/thread/current.hpp"
#include "zel/system/thread/lifecycle.hpp"
#include "zel/system/thread/parallelism.hpp"
#include "zel/system/thread/scoped.hpp"
#include "zel/system/thread/sleep.hpp"
#include "zel/system/thread/spawnhook.hpp"

namespace zel::thread {

namespace spawn_detail {

// The result record both sides share: two references at the start, the
// thread's and the handle's. The last release of a scoped thread's record
// tells the scope, with whether a panic went unhandled.
template <typename T> struct Packet {
    std::atomic<usize> refs{2};
    scoped::ScopeData* scope;
    Option<Result<T, PanicPayloadBox>> result;

    void release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        bool unhandled = result.is_some() && result.value().is_err();
        scoped::ScopeData* s = scope;
        this->~Packet();
        alloc::dealloc(this, alloc::Layout{sizeof(Packet), alignof(Packet)});
        if (s != nullptr) s->decrement_num_running_threads(unhandled);
    }
};

template <typename T> Packet<T>* new_packet(scoped::ScopeData* scope) {
    void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(Packet<T>), alignof(Packet<T>)});
    return new (mem) Packet<T>{{2}, scope, None};
}

// The start routine: the spawn hooks' callables first, then f under the
// panic catcher, its outcome into the packet.
template <typename F, typename T> struct Main {
    F f;
    Packet<T>* packet;
    spawnhook::ChildSpawnHooks hooks;

    ~Main() {
        if (packet != nullptr) packet->release();
    }
    static void call_once(void* self) {
        // The box is freed by the caller without a drop: this destroys it,
        // also when a thread exit (pthread_exit) unwinds through, leaving
        // the result empty.
        struct Consume {
            Main* m;
            ~Consume() {
                Packet<T>* p = m->packet;
                m->packet = nullptr;
                m->~Main();
                p->release();
            }
        } consume{static_cast<Main*>(self)};
        spawnhook::ChildSpawnHooks::inherit_and_run(&consume.m->hooks);
        auto r = catch_unwind(consume.m->f);
        consume.m->packet->result = std::move(r);
    }
    static void call(void*) { __builtin_trap(); }  // started once only
    static constexpr FnVTable<void> table{VTable{&dyn_detail::drop_in_place<Main>, sizeof(Main), alignof(Main)},
                                          &call_once, &call, &call};
};

// The default stack size, computed once per process into the library's
// shared cache: OVEL_MIN_STACK when it is a decimal number that fits a
// usize, else 2 MiB. Anything else ("-1", spaces, an overflow) leaves the
// default: taking it as the largest size would make every spawn fail.
inline usize default_stack_size() {
    usize v = lifecycle::spawn_unchecked::closure0::MIN.load(std::memory_order_relaxed);
    if (v != 0) return v;
    v = usize{2} << 20;
    Option<ffi::os_str::OsString> s = sys::env::unix_::getenv(Str("OVEL_MIN_STACK").as_bytes());
    if (s.is_some()) {
        // Anything but a decimal number in range keeps the default (bytes
        // that are not UTF-8 are no number either).
        Result<Str, ::zel::str::Utf8Error> text = ::zel::str::from_utf8(s.value_unchecked().as_bytes());
        if (text.is_ok()) {
            Result<usize, ::zel::num::ParseIntError> n = ::zel::num::parse<usize>(text.value_unchecked());
            // 0 would mean "not computed yet"; any size is raised to the
            // minimum at spawn anyway.
            if (n.is_ok()) v = n.value_unchecked() != 0 ? n.value_unchecked() : 1;
        }
    }
    lifecycle::spawn_unchecked::closure0::MIN.store(v, std::memory_order_relaxed);
    return v;
}

}  // namespace spawn_detail

// What spawning returns: joined, it gives the thread's value or the payload
// of its panic; dropped, the thread is detached.
template <typename T> class JoinHandle {
public:
    JoinHandle(sys::thread::unix_::Thread native, Thread thread, spawn_detail::Packet<T>* packet)
        : native_(std::move(native)), thread_(std::move(thread)), packet_(packet) {}
    JoinHandle(JoinHandle&& o) : native_(std::move(o.native_)), thread_(std::move(o.thread_)), packet_(o.packet_) {
        o.packet_ = nullptr;
    }
    JoinHandle(const JoinHandle&) = delete;
    ~JoinHandle() {
        if (packet_ != nullptr) packet_->release();
    }

    const Thread& thread() const { return thread_; }
    // Whether the thread has finished (its result is in).
    bool is_finished() const { return packet_->refs.load(std::memory_order_acquire) == 1; }

    // The thread's value, or the payload of its panic. A thread that ended
    // itself with pthread_exit has neither: its error is the text "thread
    // exited without returning".
    Result<T, PanicPayloadBox> join() {
        sys::thread::unix_::Thread::join(native_.into_raw());
        if (packet_->result.is_none()) {
            packet_->release();
            packet_ = nullptr;
            static constexpr Str EXITED = "thread exited without returning";
            // A boxed text whose table has size 0, so freeing it frees nothing.
            static constexpr any::AnyVTable table{VTable{nullptr, 0, 1}, &any::AnyTableOf<Str>::id};
            return Result<T, PanicPayloadBox>::err(
                PanicPayloadBox(panicking::BoxAny{const_cast<Str*>(&EXITED), &table}));
        }
        Result<T, PanicPayloadBox> r = packet_->result.take();
        packet_->release();
        packet_ = nullptr;
        return r;
    }

private:
    sys::thread::unix_::Thread native_;
    Thread thread_;
    spawn_detail::Packet<T>* packet_;
};

// The settings of a thread to spawn.
class Builder {
public:
    Builder() = default;
    // The thread's name; the OS sees its first 15 bytes.
    Builder&& name(Str n) && {
        name_ = string::String::from(n);
        return std::move(*this);
    }
    Builder&& stack_size(usize bytes) && {
        stack_ = bytes;
        return std::move(*this);
    }

    template <typename F> auto spawn(F f) && { return std::move(*this).spawn_in(std::move(f), nullptr); }

    // For scopes: spawns with the scope's count raised.
    template <typename F> auto spawn_in(F f, scoped::ScopeData* scope) && {
        using R0 = std::invoke_result_t<F&>;
        using T = std::conditional_t<std::is_void_v<R0>, Unit, R0>;
        using M = spawn_detail::Main<F, T>;
        using Out = zel::io::IoResult<JoinHandle<T>>;
        usize stack = stack_.is_some() ? stack_.value() : spawn_detail::default_stack_size();
        Thread handle = Thread::new_(id::ThreadId::new_(), std::move(name_));
        spawnhook::ChildSpawnHooks hooks = spawnhook::run_spawn_hooks(&handle);
        spawn_detail::Packet<T>* packet = spawn_detail::new_packet<T>(scope);
        if (scope != nullptr) scope->increment_num_running_threads();
        void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(M), alignof(M)});
        M* main = new (mem) M{std::move(f), packet, std::move(hooks)};
        void* init_mem =
            alloc::alloc_or_die(alloc::Layout{sizeof(lifecycle::ThreadInit), alignof(lifecycle::ThreadInit)});
        auto* init = new (init_mem) lifecycle::ThreadInit{handle, lifecycle::BoxFnOnce{main, &M::table}};
        zel::io::IoResult<sys::thread::unix_::Thread> native = sys::thread::unix_::Thread::new_(stack, init);
        if (native.is_err()) {
            // The start routine was dropped with its reference; this is ours.
            packet->release();
            return Out::err(std::move(native.error()));
        }
        return Out::ok(JoinHandle<T>(std::move(native.value()), std::move(handle), packet));
    }

private:
    Option<string::String> name_;
    Option<usize> stack_;
};

// Spawns an unnamed thread with the default stack; a failure to start one
// panics with "failed to spawn thread: " and the error.
template <typename F> auto spawn(F f) {
    auto r = Builder().spawn(std::move(f));
    if (r.is_err()) zel::panic_at<"failed to spawn thread: {}">(ZEL_HERE(), r.error());
    return std::move(r.value());
}

using functions::available_parallelism;
using functions::sleep;
using functions::sleep_ms;
using functions::sleep_until;
using functions::yield_now;

// Blocks this thread until its handle is unparked (a token left earlier
// returns at once); may also return spuriously.
inline void park() { current::current().park(); }
inline void park_timeout(time::Duration d) { current::current().park_timeout(d); }

// The scope a closure passed to scope() spawns into.
class Scope {
public:
    explicit Scope(scoped::ScopeData* d) : s_{d} {}
    template <typename F> auto spawn(F f) const {
        auto r = Builder().spawn_in(std::move(f), s_.data);
        if (r.is_err()) zel::panic_at<"failed to spawn thread: {}">(ZEL_HERE(), r.error());
        return std::move(r.value());
    }
    template <typename F> auto spawn(Builder b, F f) const { return std::move(b).spawn_in(std::move(f), s_.data); }
    const scoped::Scope& raw() const { return s_; }

private:
    scoped::Scope s_;
};

// Runs f(scope) and waits for every thread spawned into the scope. A panic
// of f is passed on once they are done; otherwise a thread whose panic
// nobody joined makes this panic with "a scoped thread panicked".
template <typename F> auto scope(F f) {
    scoped::ScopeData data{{0}, {false}, current::current()};
    Scope s(&data);
    auto r = catch_unwind([&] { return f(s); });
    while (data.num_running_threads.load(std::memory_order_acquire) != 0) data.main_thread.park();
    if (r.is_err()) panic::resume_unwind(r.error().release());
    if (data.a_thread_panicked.load(std::memory_order_relaxed))
        panicking::panic("a scoped thread panicked", ZEL_HERE());
    return std::move(r.value());
}

}  // namespace zel::thread
