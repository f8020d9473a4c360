// When backtraces are printed, and the lock that keeps reports whole.
#pragma once

#include <atomic>

#include "zel/base/core/dyn.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::panic {

enum class BacktraceStyle : u8 { Short = 0, Full = 1, Off = 2 };

// The style for panic and allocation-failure reports, from OVEL_BACKTRACE
// (read once): "full" full, "0" off, any other value short, unset off.
// None means unsupported.
ZEL_API Option<BacktraceStyle> get_backtrace_style() ZEL_LINK("_ZN3zel5panic19get_backtrace_styleE");
ZEL_API void set_backtrace_style(BacktraceStyle style) ZEL_LINK("_ZN3zel5panic19set_backtrace_styleE");

}  // namespace zel::panic

namespace zel::sys::backtrace {

// The backtrace print lock. It remembers its holder (by errno address) so
// that a thread that fails while holding it, for example an allocation
// failure during symbolisation, can tell instead of waiting on itself.
struct BacktraceLockState {
    ::zel::sys::sync::mutex::futex::Mutex mutex;
    std::atomic<usize> owner{0};
    std::atomic<bool> poisoned{false};
};

class BacktraceLock {
public:
    explicit BacktraceLock(BacktraceLockState* s) : state_(s) {}
    BacktraceLock(const BacktraceLock&) = delete;
    BacktraceLock(BacktraceLock&& o) : state_(o.state_) { o.state_ = nullptr; }
    ~BacktraceLock();

private:
    BacktraceLockState* state_;
};

// Takes the lock, waiting for other threads.
BacktraceLock lock() ZEL_LINK("_ZN3zel3sys9backtrace4lockE");
// Takes the lock unless this very thread holds it already.
Option<BacktraceLock> lock_unless_held_by_current_thread();

// The end marker of short backtraces: runs f in a frame of its own that the
// printer finds by name, so printed frames begin at its caller's callers.
__attribute__((noinline)) void __ovel_end_short_backtrace(DynFn<void> f)
    ZEL_LINK("_ZN3zel3sys9backtrace26__ovel_end_short_backtraceE");

enum class PrintFmt : u8 { Short, Full };
// Prints the current stack into out (raw standard error or a capture
// sink), with the lock held.
void print_current(const BacktraceLock& held, fmt::DynWrite out, PrintFmt fmt);

}  // namespace zel::sys::backtrace
