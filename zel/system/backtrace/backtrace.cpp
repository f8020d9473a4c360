#include "zel/system/backtrace/backtrace.hpp"

#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/os/unix.hpp"

namespace zel::panic {

// 0 not yet read, otherwise the style + 1.
constinit std::atomic<u8> BACKTRACE_STYLE_CACHE{0};

Option<BacktraceStyle> get_backtrace_style() {
    auto decode = [](u8 v) -> Option<BacktraceStyle> {
        if (v >= 1 && v <= 3) return static_cast<BacktraceStyle>(v - 1);
        return None;
    };
    u8 cached = BACKTRACE_STYLE_CACHE.load(std::memory_order_relaxed);
    if (cached != 0) return decode(cached);
    Option<ffi::os_str::OsString> v = sys::env::unix_::getenv(Str("OVEL_BACKTRACE").as_bytes());
    auto is = [&](Str s) {
        Bytes b = v.value_unchecked().as_bytes();
        return b.len == s.len && (b.len == 0 || __builtin_memcmp(b.ptr, s.chars, b.len) == 0);
    };
    BacktraceStyle style = v.is_none()  ? BacktraceStyle::Off
                           : is("full") ? BacktraceStyle::Full
                           : is("0")    ? BacktraceStyle::Off
                                        : BacktraceStyle::Short;
    u8 expected = 0;
    u8 want = static_cast<u8>(static_cast<u8>(style) + 1);
    if (BACKTRACE_STYLE_CACHE.compare_exchange_strong(expected, want, std::memory_order_relaxed)) return style;
    return decode(expected);
}

void set_backtrace_style(BacktraceStyle style) {
    BACKTRACE_STYLE_CACHE.store(static_cast<u8>(static_cast<u8>(style) + 1), std::memory_order_relaxed);
}

}  // namespace zel::panic

namespace zel::sys::backtrace {

constinit BacktraceLockState BACKTRACE_LOCK{};

static usize current_thread_key() { return reinterpret_cast<usize>(sys::os::unix_::errno_location()); }

BacktraceLock::~BacktraceLock() {
    if (state_ == nullptr) return;
    state_->owner.store(0, std::memory_order_relaxed);
    state_->mutex.unlock();
}

BacktraceLock lock() {
    BACKTRACE_LOCK.mutex.lock();
    BACKTRACE_LOCK.owner.store(current_thread_key(), std::memory_order_relaxed);
    return BacktraceLock(&BACKTRACE_LOCK);
}

Option<BacktraceLock> lock_unless_held_by_current_thread() {
    // Only this thread can have stored its own key, so a relaxed read that
    // sees it is exact; any other value means some other thread, or nobody.
    if (BACKTRACE_LOCK.owner.load(std::memory_order_relaxed) == current_thread_key()) return None;
    return lock();
}

void __ovel_end_short_backtrace(DynFn<void> f) {
    f.vtable->call_mut(f.data);
    // Keeps the call from becoming a tail call, so this frame stays on the stack.
    __asm__ __volatile__("" ::: "memory");
}

void print_current(const BacktraceLock&, fmt::DynWrite, PrintFmt) {
    // Stack walking and symbolisation are not built yet: nothing to print.
}

}  // namespace zel::sys::backtrace
