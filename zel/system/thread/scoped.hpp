// The bookkeeping of scoped threads: how many still run, whether one
// panicked, and whom to wake when the last one ends.
#pragma once

#include <atomic>

#include "zel/system/thread/thread.hpp"

namespace zel::thread::scoped {

struct ScopeData {
    std::atomic<usize> num_running_threads;
    std::atomic<bool> a_thread_panicked;
    Thread main_thread;

    // Panics with "too many running threads in thread scope" past the
    // largest signed count.
    ZEL_API void increment_num_running_threads()
        ZEL_LINK("_ZN3zel6thread6scoped9ScopeData29increment_num_running_threadsE");
    // The last one unparks the scope's thread.
    ZEL_API void decrement_num_running_threads(bool panicked)
        ZEL_LINK("_ZN3zel6thread6scoped9ScopeData29decrement_num_running_threadsE");
    // increment_num_running_threads()'s cold path.
    [[noreturn]] ZEL_COLD static void overflow() ZEL_LINK("_ZN3zel6thread6scoped9ScopeData8overflowE");
};

// What a scope's threads borrow: the data.
struct Scope {
    ScopeData* data;
};

// Scope { num_running_threads: N, a_thread_panicked: B, main_thread: Thread {..}, .. }
ZEL_API fmt::Result debug_scope(const Scope* s, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel6thread6scoped72_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..thread..scoped..Scope$GT$3fmtE");

}  // namespace zel::thread::scoped

namespace zel::fmt {
template <> struct Debug<thread::scoped::Scope> {
    static constexpr auto fn = &thread::scoped::debug_scope;
};
}  // namespace zel::fmt
