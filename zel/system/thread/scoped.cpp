/*
 * Keeps a scope's count of running threads and its panic flag. Raising the count past the limit
 * panics, and lowering it to zero wakes the scope's thread.
 */
#include "zel/system/thread/scoped.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/panicking.hpp"

namespace zel::thread::scoped {

void ScopeData::overflow() { panicking::panic("too many running threads in thread scope", ZEL_HERE()); }

void ScopeData::increment_num_running_threads() {
    // fetch_add returns the count before the add. Past the limit the add is undone before the
    // panic, so the count still matches the threads that run.
    if (num_running_threads.fetch_add(1, std::memory_order_relaxed) > (static_cast<usize>(-1) >> 1)) {
        decrement_num_running_threads(false);
        overflow();
    }
}

void ScopeData::decrement_num_running_threads(bool panicked) {
    if (panicked) a_thread_panicked.store(true, std::memory_order_relaxed);
    // Release pairs with scope()'s acquire load: once that reads 0, it also sees the relaxed store
    // of the flag above.
    if (num_running_threads.fetch_sub(1, std::memory_order_release) == 1) main_thread.unpark();
}

fmt::Result debug_scope(const Scope* s, fmt::Formatter* f) {
    usize n = s->data->num_running_threads.load(std::memory_order_relaxed);
    bool p = s->data->a_thread_panicked.load(std::memory_order_relaxed);
    auto b = f->debug_struct("Scope");
    b.field("num_running_threads", fmt::debug_value(n));
    b.field("a_thread_panicked", fmt::debug_value(p));
    b.field("main_thread", fmt::debug_value(s->data->main_thread));
    return b.finish_non_exhaustive();
}

}  // namespace zel::thread::scoped
