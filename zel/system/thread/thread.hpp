// The thread handle: a pointer to a reference-counted record (strong count,
// weak count, Inner). Programs and the library share handles through the
// raw form (the address of Inner) and the CURRENT slot, so the layout below
// is fixed.
#pragma once

#include <atomic>

#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"
#include "zel/system/sync/once_lock.hpp"
#include "zel/system/sys/sync/thread_parking/futex.hpp"
#include "zel/system/thread/id.hpp"

namespace zel::thread::thread {

// A NUL-terminated name: pointer and length including the NUL; a null
// pointer is no name.
struct ThreadNameString {
    u8* ptr;
    usize len;

    // The text's bytes and a NUL. An interior NUL panics with "thread name
    // may not contain interior null bytes: " and the NUL error's Debug form.
    ZEL_API static ThreadNameString from(string::RawString name)
        ZEL_LINK("_ZN3zel6thread6thread16ThreadNameString4fromE");
    Str as_str() const { return Str(ptr, len - 1); }
};

struct Inner {
    id::ThreadId id;
    ThreadNameString name;
    sync::OnceLock<u64> os_id;  // the kernel's thread id, set by the thread itself
    sys::sync::thread_parking::futex::Parker parker;
};
static_assert(__builtin_offsetof(Inner, id) == 0);
static_assert(__builtin_offsetof(Inner, name) == 8);
static_assert(__builtin_offsetof(Inner, os_id) == 24);
static_assert(__builtin_offsetof(Inner, parker) == 40);
static_assert(sizeof(Inner) == 48);

struct ThreadRecord {
    std::atomic<usize> strong;
    std::atomic<usize> weak;
    Inner inner;
};
static_assert(__builtin_offsetof(ThreadRecord, inner) == 16);
static_assert(sizeof(ThreadRecord) == 64);

// A handle as exported signatures carry it (trivially copyable, one
// register): the address of Inner, owning one strong reference; null for
// none. Thread converts from and into it.
struct [[nodiscard]] RawThread {
    Inner* inner;
};

class Thread {
public:
    // A new handle with strong and weak counts 1, no OS id yet.
    ZEL_API static RawThread new_(id::ThreadId id, Option<string::RawString> name)
        ZEL_LINK("_ZN3zel6thread6thread6Thread3newE");
    // An unnamed handle for the calling thread, its OS id set at once.
    ZEL_API static RawThread new_current(id::ThreadId id) ZEL_LINK("_ZN3zel6thread6thread6Thread11new_currentE");

    Thread(RawThread r) : rec_(r.inner != nullptr ? record_of(r.inner) : nullptr) {}
    operator RawThread() && {
        if (rec_ == nullptr) return RawThread{nullptr};
        return RawThread{into_raw()};
    }

    Thread(const Thread& o) : rec_(o.rec_) { retain(rec_); }
    Thread(Thread&& o) : rec_(o.rec_) { o.rec_ = nullptr; }
    Thread& operator=(const Thread&) = delete;
    Thread& operator=(Thread&& o) {
        if (this != &o) {
            release(rec_);
            rec_ = o.rec_;
            o.rec_ = nullptr;
        }
        return *this;
    }
    ~Thread() { release(rec_); }

    id::ThreadId id() const { return inner().id; }
    // Its own name; "main" for the runtime's main thread; else none.
    ZEL_API Option<Str> name() const ZEL_LINK("_ZN3zel6thread6thread6Thread4nameE");
    Option<u64> os_id() const {
        const u64* v = inner().os_id.get();
        return v != nullptr ? Option<u64>(*v) : Option<u64>(None);
    }
    // Only the thread itself parks; anyone may unpark.
    void park() const { inner().parker.park(); }
    void park_timeout(time::Duration d) const { inner().parker.park_timeout(d); }
    void unpark() const { inner().parker.unpark(); }

    Inner& inner() const { return rec_->inner; }
    // The raw form: the address of Inner; it owns one strong reference.
    Inner* into_raw() {
        Inner* p = &rec_->inner;
        rec_ = nullptr;
        return p;
    }
    static Thread from_raw(Inner* p) { return Thread(record_of(p)); }
    // A new handle for a raw form that stays owned by its holder.
    static Thread clone_from_raw(const Inner* p) {
        ThreadRecord* r = record_of(const_cast<Inner*>(p));
        retain(r);
        return Thread(r);
    }
    bool ptr_eq(const Thread& o) const { return rec_ == o.rec_; }

private:
    explicit Thread(ThreadRecord* r) : rec_(r) {}
    static ThreadRecord* record_of(Inner* p) {
        return reinterpret_cast<ThreadRecord*>(reinterpret_cast<u8*>(p) - __builtin_offsetof(ThreadRecord, inner));
    }
    static void retain(ThreadRecord* r) {
        // A count past the largest signed word means a leak in a loop.
        if (r != nullptr && r->strong.fetch_add(1, std::memory_order_relaxed) > (static_cast<usize>(-1) >> 1))
            __builtin_trap();
    }
    static void release(ThreadRecord* r) {
        if (r != nullptr && r->strong.fetch_sub(1, std::memory_order_release) == 1) drop_slow(r);
    }
    // Frees the name and the record once the last strong reference is gone.
    ZEL_API static void drop_slow(ThreadRecord* r) ZEL_LINK("_ZN3zel6thread6thread6Thread9drop_slowE");

    ThreadRecord* rec_;
};
static_assert(sizeof(Thread) == 8);

// Thread { id: ThreadId(N), name: Some("…") | None, .. }
ZEL_API fmt::Result debug_thread(const Thread* t, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel6thread6thread73_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..thread..thread..Thread$GT$3fmtE");

}  // namespace zel::thread::thread

namespace zel::thread::id {
// ThreadId(N)
ZEL_API fmt::Result debug_thread_id(const ThreadId* t, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel6thread2id71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..thread..id..ThreadId$GT$3fmtE");
}  // namespace zel::thread::id

namespace zel::fmt {
template <> struct Debug<thread::thread::Thread> {
    static constexpr auto fn = &thread::thread::debug_thread;
};
template <> struct Debug<thread::id::ThreadId> {
    static constexpr auto fn = &thread::id::debug_thread_id;
};
}  // namespace zel::fmt

namespace zel::thread {
using ::zel::thread::thread::RawThread;
using ::zel::thread::thread::Thread;
}  // namespace zel::thread
