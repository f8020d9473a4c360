#include "zel/system/alloc.hpp"

#include <cstdlib>
#include <cstring>

#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/system/backtrace/backtrace.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/sys/stdio/unix.hpp"

namespace zel::alloc {

static_assert(sizeof(std::atomic<AllocErrorHook>) == sizeof(void*));
constinit std::atomic<AllocErrorHook> HOOK{nullptr};

// Set by the first report of the default hook; later failures skip the
// backtrace, which may itself be what failed.
constinit std::atomic<bool> ALLOC_FAILURE_SEEN{false};

// What malloc returns is aligned to 16 on both targets.
static constexpr usize MIN_ALIGN = 16;

static inline bool malloc_suffices(usize size, usize align) { return align <= MIN_ALIGN && align <= size; }

static void* aligned_malloc(usize size, usize align) {
    void* p = nullptr;
    return ::posix_memalign(&p, align > sizeof(void*) ? align : sizeof(void*), size) == 0 ? p : nullptr;
}

void* System::alloc(usize size, usize align) {
    return malloc_suffices(size, align) ? ::malloc(size) : aligned_malloc(size, align);
}

void* System::alloc_zeroed(usize size, usize align) {
    if (malloc_suffices(size, align)) return ::calloc(size, 1);
    void* p = aligned_malloc(size, align);
    if (p != nullptr) ::memset(p, 0, size);
    return p;
}

void System::dealloc(void* p, usize, usize) { ::free(p); }

void* System::realloc(void* p, usize old_size, usize align, usize new_size) {
    if (malloc_suffices(new_size, align)) return ::realloc(p, new_size);
    void* q = aligned_malloc(new_size, align);
    if (q == nullptr) return nullptr;  // the old block stays as it was
    ::memcpy(q, p, old_size < new_size ? old_size : new_size);
    ::free(p);
    return q;
}

void set_alloc_error_hook(AllocErrorHook hook) { HOOK.store(hook, std::memory_order_release); }

void default_alloc_error_hook(Layout layout) {
    using sys::stdio::unix_::stderr_write_all;
    // The first line, and the note that a later report skips the backtrace,
    // leave in one write: formatted on the stack, as the heap just failed.
    fmt::StackBuf<128> line;  // at most 21 + 20 + 14 + 57 bytes
    bool seen = ALLOC_FAILURE_SEEN.exchange(true, std::memory_order_relaxed);
    if (seen) {
        (void)fmt::write_to<
            "memory allocation of {} bytes failed\n"
            "skipping backtrace printing to avoid potential recursion\n">(line.as_write(), layout.size);
        stderr_write_all(line.as_bytes());
        return;
    }
    (void)fmt::write_to<"memory allocation of {} bytes failed\n">(line.as_write(), layout.size);
    stderr_write_all(line.as_bytes());
    // A failure while this thread holds the backtrace lock (during a panic
    // report or symbolisation) must not wait on itself: skip the backtrace.
    Option<sys::backtrace::BacktraceLock> held = sys::backtrace::lock_unless_held_by_current_thread();
    if (held.is_none()) return;
    Option<panic::BacktraceStyle> style = panic::get_backtrace_style();
    if (style.is_none()) return;
    sys::stdio::unix_::StderrSink err;
    switch (style.value()) {
        case panic::BacktraceStyle::Short:
            sys::backtrace::print_current(held.value(), err.as_write(), sys::backtrace::PrintFmt::Short);
            break;
        case panic::BacktraceStyle::Full:
            sys::backtrace::print_current(held.value(), err.as_write(), sys::backtrace::PrintFmt::Full);
            break;
        case panic::BacktraceStyle::Off:
            stderr_write_all(Str("note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n"));
            break;
    }
}

void ovel_oom(Layout layout) {
    auto report = [layout]() {
        AllocErrorHook hook = HOOK.load(std::memory_order_acquire);
        (hook != nullptr ? hook : &default_alloc_error_hook)(layout);
    };
    sys::backtrace::__ovel_end_short_backtrace(dyn_fn<void>(report));
    process::abort();
}

}  // namespace zel::alloc

// The allocator shim: single jumps to the system allocator.
namespace __ovelc {
using zel::usize;
void* __ovel_alloc(usize size, usize align) { return zel::alloc::System::alloc(size, align); }
void __ovel_dealloc(void* p, usize size, usize align) { zel::alloc::System::dealloc(p, size, align); }
void* __ovel_realloc(void* p, usize old_size, usize align, usize new_size) {
    return zel::alloc::System::realloc(p, old_size, align, new_size);
}
void* __ovel_alloc_zeroed(usize size, usize align) { return zel::alloc::System::alloc_zeroed(size, align); }
void __ovel_alloc_error_handler(usize size, usize align) { zel::alloc::ovel_oom(zel::alloc::Layout{size, align}); }
void __ovel_no_alloc_shim_is_unstable_v2() {}
}  // namespace __ovelc
