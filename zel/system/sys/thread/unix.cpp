/*
 * Starts, names and joins POSIX threads. Thread::new_ raises the stack size to what min_stack_size
 * reports, then passes init through pthread_create to thread_start, which runs it on the new
 * thread. Once creation succeeds init belongs to that thread; both error returns drop it first.
 * Pthread calls return their error code instead of setting errno, so the results themselves are
 * checked and turned into errors.
 */
#include "zel/system/sys/thread/unix.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include "zel/base/fmt/compile.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/hooks/thread.hpp"
#include "zel/system/sys/pal/unix/stack_overflow.hpp"

namespace zel::sys::thread::unix_ {

using zel::thread::lifecycle::ThreadInit;

constinit std::atomic<usize> MIN_STACK_LOOKUP{1};

namespace {

[[noreturn]] void assert_result(int got, int want) {
    panicking::assert_failed(panicking::AssertKind::Eq, got, want, nullptr, ZEL_HERE());
}

}  // namespace

// The stack-overflow handler is this thread's own; the rest of the start
// is the portable half's.
void* Thread::thread_start(void* init) {
    // Made on the new thread before the start routine and dropped after it, so the handler covers
    // the whole run.
    pal::unix_::stack_overflow::imp::Handler h = pal::unix_::stack_overflow::imp::make_handler(false);
    zel::thread::lifecycle::start_thread(static_cast<ThreadInit*>(init));
    pal::unix_::stack_overflow::imp::drop_handler(h);
    return nullptr;
}

void set_name(Str name) {
    // The kernel keeps 15 bytes and a NUL; a longer name is cut, even
    // inside a character.
    char buf[16] = {};
    __builtin_memcpy(buf, name.chars, name.len < 15 ? name.len : 15);
    (void)pthread_setname_np(pthread_self(), buf);
}

usize min_stack_size(const pthread_attr_t* attr) {
    usize f = MIN_STACK_LOOKUP.load(std::memory_order_acquire);
    if (f == 1) {
        // Threads that race here each do the lookup and store the same result, so no lock is
        // needed.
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
        // Rounds up to a whole page, relying on a power-of-two page size: with 4096, 20000 gives
        // 24095 & ~4095 = 20480.
        stack = (stack + page - 1) & ~(page - 1);
        if (pthread_attr_setstacksize(&attr, stack) != 0) {
            r = pthread_attr_destroy(&attr);
            if (r != 0) assert_result(r, 0);
            zel::thread::lifecycle::drop_init(init);
            return zel::io::IoResult<Thread>::err(
                zel::io::Error::from_simple_message(&zel::io::error::consts::INVALID_STACK_SIZE));
        }
    }
    pthread_t id;
    // The new thread may already have consumed init when this returns, so init is touched again
    // only if creation failed.
    int created = pthread_create(&id, &attr, &thread_start, init);
    r = pthread_attr_destroy(&attr);
    if (r != 0) assert_result(r, 0);
    if (created != 0) {
        zel::thread::lifecycle::drop_init(init);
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

}  // namespace zel::sys::thread::unix_
