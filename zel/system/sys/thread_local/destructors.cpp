#include "zel/system/sys/thread_local/destructors.hpp"

#include "zel/alloc_layer/raw_vec.hpp"
#include "zel/system/hooks/alloc.hpp"
#include "zel/system/hooks/catch.hpp"
#include "zel/system/hooks/rtabort.hpp"
#include "zel/system/hooks/thread.hpp"
#include "zel/system/sys/thread_local/key.hpp"

extern "C" int __cxa_thread_atexit_impl(void (*)(void*), void*, void*) __attribute__((weak));
extern "C" void* __dso_handle;

namespace zel::sys::thread_local_ {

namespace {

// The list grows through malloc directly: the global allocator may be the
// program's own, and it must not be asked to allocate from here.
struct SystemAlloc {
    static void* allocate(usize size, usize align, bool zeroed) {
        return zeroed ? alloc::System::alloc_zeroed(size, align) : alloc::System::alloc(size, align);
    }
    static void* reallocate(void* p, usize old_size, usize align, usize new_size) {
        return alloc::System::realloc(p, old_size, align, new_size);
    }
    static void deallocate(void* p, usize size, usize align) { alloc::System::dealloc(p, size, align); }
};

struct Entry {
    void* object;
    Dtor dtor;
};

// Trivially destructible on purpose: a C++ destructor here would make the
// compiler register one through the very mechanism this replaces.
struct DtorList {
    isize borrow;                           // 0 free, -1 borrowed
    raw_vec::RawVecInner<SystemAlloc> buf;  // of Entry
    usize len;
};
constinit thread_local DtorList DTORS{0, {0, nullptr}, 0};

Entry* entries(DtorList& d) { return static_cast<Entry*>(d.buf.ptr); }

void guard_key_dtor(void* p) { guard::key::run(p); }
constinit key::racy::LazyKey GUARD_KEY{0, &guard_key_dtor};

}  // namespace

namespace destructors {

namespace list {
void register_(void* object, Dtor dtor) {
    DtorList& d = DTORS;
    if (d.borrow != 0) rt::rtabort("the System allocator may not use TLS with destructors");
    d.borrow = -1;
    guard::key::enable();
    if (d.buf.try_reserve(d.len, 1, sizeof(Entry), alignof(Entry)).is_err())
        rt::rtabort("Failed to grow TLS destructor list");
    entries(d)[d.len++] = Entry{object, dtor};
    d.borrow = 0;
}
}  // namespace list

namespace linux_like {
void register_(void* object, Dtor dtor) {
    if (__cxa_thread_atexit_impl != nullptr) {
        // The C library runs these most recent first, before any pthread
        // key destructor, so the guard key still comes last.
        __cxa_thread_atexit_impl(dtor, object, &__dso_handle);
        return;
    }
    list::register_(object, dtor);
}
}  // namespace linux_like

}  // namespace destructors

namespace guard::key {

void enable() {
    pthread_key_t k = GUARD_KEY.force();
    if (pthread_setspecific(k, reinterpret_cast<void*>(1)) != 0) thread_local_::key::unix_::fail();
}

void run(void*) {
    DtorList& d = DTORS;
    for (;;) {
        if (d.borrow != 0) rt::rtabort("already borrowed");
        d.borrow = -1;
        if (d.len == 0) {
            d.borrow = 0;
            break;
        }
        Entry e = entries(d)[--d.len];
        d.borrow = 0;
        e.dtor(e.object);
    }
    d.buf.deallocate(sizeof(Entry), alignof(Entry));
    d.buf = {0, nullptr};
    ::zel::thread::current::release_at_exit();
}

}  // namespace guard::key

namespace abort_on_dtor_unwind {

void DtorUnwindGuard::drop(void (*dtor)(void*), void* value) {
    (void)panicking::catch_unwind::catch_panic([&] { dtor(value); },
                                               [](panicking::BoxAny) { rt::rtabort("thread local panicked on drop"); });
}
}  // namespace abort_on_dtor_unwind

}  // namespace zel::sys::thread_local_
