#include "zel/system/thread/lifecycle.hpp"

#include "zel/base/panicking.hpp"
#include "zel/system/panicking/panicking.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/thread/os_id.hpp"
#include "zel/system/sys/thread/unix.hpp"
#include "zel/system/thread/current.hpp"

namespace zel::thread::lifecycle::spawn_unchecked::closure0 {
constinit std::atomic<usize> MIN{0};
}  // namespace zel::thread::lifecycle::spawn_unchecked::closure0

namespace zel::thread::lifecycle {

namespace {

constexpr alloc::Layout INIT_LAYOUT{sizeof(ThreadInit), alignof(ThreadInit)};

// Steps of the thread's start that may panic run inside the catch
// primitive: a panic must not unwind into the C library.
struct Start {
    ThreadInit* init;
    void operator()() const {
        Thread handle = init->handle;
        current::set_current(handle);
        if (handle.inner().os_id.set(sys::thread::unix_::os_thread_id()).is_err())
            rt::rtabort("thread OS id already set");
        if (handle.inner().name.ptr != nullptr) sys::thread::unix_::set_name(handle.inner().name.as_str());
        BoxFnOnce start = init->rust_start;
        init->~ThreadInit();  // the record's handle reference
        alloc::dealloc(init, INIT_LAYOUT);
        call_once_and_free(start);
    }
};

}  // namespace

void start_thread(ThreadInit* init) {
    // A forced unwind (pthread_exit) goes on through here; a panic does not
    // get past. Its payload is leaked: the process ends now.
    (void)panicking::catch_unwind::catch_panic(Start{init},
                                               [](panicking::BoxAny) { panicking::panic_cannot_unwind(); });
}

void drop_init(ThreadInit* init) {
    boxed::drop_raw(init->rust_start);
    init->~ThreadInit();
    alloc::dealloc(init, INIT_LAYOUT);
}

}  // namespace zel::thread::lifecycle
