#include "zel/system/thread/thread.hpp"

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/ffi/c_str.hpp"
#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/quoted.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/thread/os_id.hpp"

namespace zel::thread::thread {

namespace {
constexpr alloc::Layout RECORD_LAYOUT{sizeof(ThreadRecord), alignof(ThreadRecord)};
}  // namespace

ThreadNameString ThreadNameString::from(string::RawString raw) {
    string::String name = raw;
    // The C string owns exactly its length: the record frees it by that.
    Result<ffi::c_str::CString, ffi::c_str::NulError> c = ffi::c_str::CString::new_(name.into_bytes());
    if (c.is_err())
        panic_at<"{}: {:?}">(ZEL_HERE(), Str("thread name may not contain interior null bytes"), c.error_unchecked());
    ffi::c_str::RawCString r = std::move(c.value_unchecked());
    return ThreadNameString{r.ptr, r.len};
}

RawThread Thread::new_(id::ThreadId id, Option<string::RawString> raw) {
    // The raw name goes straight on: it is owned by whoever consumes it.
    ThreadNameString n{nullptr, 0};
    if (raw.is_some()) n = ThreadNameString::from(raw.value_unchecked());
    auto* r = static_cast<ThreadRecord*>(alloc::alloc_or_die(RECORD_LAYOUT));
    new (r) ThreadRecord{{1}, {1}, Inner{id, n, {}, {}}};
    return Thread(r);
}

RawThread Thread::new_current(id::ThreadId id) {
    Thread t = new_(id, None);
    u64 tid = sys::thread::unix_::os_thread_id();
    if (t.inner().os_id.set(tid).is_err()) rt::rtabort("thread OS id already set");
    return t;
}

Option<Str> Thread::name() const {
    const ThreadNameString& n = inner().name;
    if (n.ptr != nullptr) return n.as_str();
    u64 main = rt::MAIN_THREAD_ID.load(std::memory_order_relaxed);
    if (main != 0 && main == inner().id.value) return Str("main");
    return None;
}

void Thread::drop_slow(ThreadRecord* r) {
    // An acquire load of the count instead of a fence: the same order, and
    // one that ThreadSanitizer can see.
    (void)r->strong.load(std::memory_order_acquire);
    if (r->inner.name.ptr != nullptr) alloc::dealloc(r->inner.name.ptr, alloc::Layout{r->inner.name.len, 1});
    r->inner.~Inner();
    if (r->weak.fetch_sub(1, std::memory_order_release) == 1) {
        (void)r->weak.load(std::memory_order_acquire);
        alloc::dealloc(r, RECORD_LAYOUT);
    }
}

namespace {
// The optional name in its Debug form: Some("…") or None.
struct NameDebug {
    Option<Str> name;
};
}  // namespace

}  // namespace zel::thread::thread

template <> struct zel::fmt::Debug<zel::thread::thread::NameDebug> {
    static Result fmt(const zel::thread::thread::NameDebug& n, Formatter& f) {
        if (n.name.is_none()) return f.write_str("None");
        Quoted q{n.name.value()};
        return f.debug_tuple_field1_finish("Some", debug_value(q));
    }
};

namespace zel::thread::thread {

fmt::Result debug_thread(const Thread* t, fmt::Formatter* f) {
    id::ThreadId id = t->id();
    NameDebug name{t->name()};
    auto s = f->debug_struct("Thread");
    s.field("id", fmt::debug_value(id));
    s.field("name", fmt::debug_value(name));
    return s.finish_non_exhaustive();
}

}  // namespace zel::thread::thread

namespace zel::thread::id {
fmt::Result debug_thread_id(const ThreadId* t, fmt::Formatter* f) {
    return f->debug_tuple_field1_finish("ThreadId", fmt::debug_value(t->value));
}
}  // namespace zel::thread::id
