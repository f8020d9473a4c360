#include "zel/system/sys/thread/unix.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include "zel/base/fmt/compile.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/panicking/panicking.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/pal/unix/stack_overflow.hpp"
#include "zel/system/sys/thread/os_id.hpp"
#include "zel/system/thread/current.hpp"

namespace zel::sys::thread::unix_ {

using zel::thread::lifecycle::ThreadInit;

constinit std::atomic<usize> MIN_STACK_LOOKUP{1};

namespace {

constexpr alloc::Layout INIT_LAYOUT{sizeof(ThreadInit), alignof(ThreadInit)};

void drop_init(ThreadInit* init) {
    zel::thread::lifecycle::drop_box(init->rust_start);
    init->~ThreadInit();
    alloc::dealloc(init, INIT_LAYOUT);
}

[[noreturn]] void assert_result(int got, int want) {
    panicking::assert_failed(panicking::AssertKind::Eq, got, want, nullptr, ZEL_HERE());
}

// Steps of the thread's start that may panic run inside the catch
// primitive: a panic must not unwind into the C library.
struct Start {
    ThreadInit* init;
    void operator()() const;
};

void Start::operator()() const {
    zel::thread::Thread handle = init->handle;
    zel::thread::current::set_current(handle);
    if (handle.inner().os_id.set(os_thread_id()).is_err()) rt::rtabort("thread OS id already set");
    // The kernel keeps 15 bytes and a NUL; a longer name is cut, even
    // inside a character.
    Option<Str> name = handle.inner().name.ptr != nullptr ? Option<Str>(handle.inner().name.as_str()) : None;
    if (name.is_some()) {
        char buf[16] = {};
        __builtin_memcpy(buf, name.value().chars, name.value().len < 15 ? name.value().len : 15);
        (void)pthread_setname_np(pthread_self(), buf);
    }
    zel::thread::lifecycle::BoxFnOnce start = init->rust_start;
    init->~ThreadInit();  // the record's handle reference
    alloc::dealloc(init, INIT_LAYOUT);
    pal::unix_::stack_overflow::imp::Handler h = pal::unix_::stack_overflow::imp::make_handler(false);
    zel::thread::lifecycle::call_once_and_free(start);
    pal::unix_::stack_overflow::imp::drop_handler(h);
}

void run_start(void* p) { (*static_cast<Start*>(p))(); }

// A forced unwind (pthread_exit) goes on from inside cleanup; a panic does
// not get past here.
void start_unwound(void*, void* exception) {
    panicking::BoxAny payload = panicking::catch_unwind::cleanup(exception);
    (void)payload;  // leaked: the process ends now
    panicking::panic_cannot_unwind();
}

}  // namespace

void* thread_start(void* init) {
    Start s{static_cast<ThreadInit*>(init)};
    (void)panicking::catch_unwind::try_raw(&run_start, &s, &start_unwound);
    return nullptr;
}

usize min_stack_size(const pthread_attr_t* attr) {
    usize f = MIN_STACK_LOOKUP.load(std::memory_order_acquire);
    if (f == 1) {
        f = reinterpret_cast<usize>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
        MIN_STACK_LOOKUP.store(f, std::memory_order_release);
    }
    if (f == 0) return DEFAULT_MIN_STACK_SIZE;
    return reinterpret_cast<usize (*)(const pthread_attr_t*)>(f)(attr);
}

zel::io::RawIoResult<Thread> Thread::new_(usize stack, ThreadInit* init) {
    pthread_attr_t attr;
    int r = pthread_attr_init(&attr);
    if (r != 0) assert_result(r, 0);
    usize min = min_stack_size(&attr);
    if (stack < min) stack = min;
    r = pthread_attr_setstacksize(&attr, stack);
    if (r != 0) {
        if (r != EINVAL) assert_result(r, EINVAL);
        // Some sizes must be whole pages.
        usize page = static_cast<usize>(sysconf(_SC_PAGESIZE));
        stack = (stack + page - 1) & ~(page - 1);
        if (pthread_attr_setstacksize(&attr, stack) != 0) {
            r = pthread_attr_destroy(&attr);
            if (r != 0) assert_result(r, 0);
            drop_init(init);
            return zel::io::IoResult<Thread>::err(zel::io::Error::from_simple_message(&zel::io::error::consts::INVALID_STACK_SIZE));
        }
    }
    pthread_t id;
    int created = pthread_create(&id, &attr, &thread_start, init);
    r = pthread_attr_destroy(&attr);
    if (r != 0) assert_result(r, 0);
    if (created != 0) {
        drop_init(init);
        return zel::io::IoResult<Thread>::err(zel::io::Error::from_os_code(created));
    }
    return zel::io::IoResult<Thread>::ok(Thread(id));
}

void Thread::join(pthread_t t) {
    int r = pthread_join(t, nullptr);
    if (r != 0) {
        zel::io::Error e = zel::io::Error::from_os_code(r);
        panic_at<"failed to join thread: {}">(ZEL_HERE(), e);
    }
}

}  // namespace zel::sys::thread::unix
