#include "zel/system/panicking/panic_count.hpp"

namespace zel::panicking::panic_count {

constinit std::atomic<u64> GLOBAL_PANIC_COUNT{0};
constinit thread_local LocalPanicCount THREAD_PANIC_COUNT{0, false};

MustAbort increase(bool run_panic_hook) {
    // The addition stays even when the process is about to abort.
    u64 before = GLOBAL_PANIC_COUNT.fetch_add(1, std::memory_order_relaxed);
    if ((before & ALWAYS_ABORT_BIT) != 0) return MustAbort::AlwaysAbort;
    LocalPanicCount& local = THREAD_PANIC_COUNT;
    if (local.in_panic_hook) return MustAbort::PanicInHook;
    local.in_panic_hook = run_panic_hook;
    local.count += 1;
    return MustAbort::Proceed;
}

void decrease() {
    GLOBAL_PANIC_COUNT.fetch_sub(1, std::memory_order_relaxed);
    LocalPanicCount& local = THREAD_PANIC_COUNT;
    local.count -= 1;
    local.in_panic_hook = false;
}

void finished_panic_hook() { THREAD_PANIC_COUNT.in_panic_hook = false; }

usize get_count() { return THREAD_PANIC_COUNT.count; }

bool is_zero_slow_path() { return THREAD_PANIC_COUNT.count == 0; }

bool is_panicking() {
    // The global count first: most processes never panic, and then no
    // thread-local storage is touched.
    if ((GLOBAL_PANIC_COUNT.load(std::memory_order_relaxed) & ~ALWAYS_ABORT_BIT) == 0) return false;
    return !is_zero_slow_path();
}

}  // namespace zel::panicking::panic_count
