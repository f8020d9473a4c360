#include "zel/system/sync/barrier.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::sync::barrier {

BarrierWaitResult Barrier::wait() {
    lock_.lock();
    usize generation = generation_id_;
    ++count_;
    if (count_ < num_threads_) {
        // The generation, not the count, tells that our cycle is over: the
        // count may already be climbing again in the next one.
        do {
            cvar_.wait(&lock_);
        } while (generation == generation_id_);
        lock_.unlock();
        return BarrierWaitResult{false};
    }
    count_ = 0;
    generation_id_ = generation_id_ + 1;  // wraps
    cvar_.notify_all();
    lock_.unlock();
    return BarrierWaitResult{true};
}

fmt::Result debug_barrier(const Barrier*, fmt::Formatter* f) {
    return f->debug_struct("Barrier").finish_non_exhaustive();
}

fmt::Result debug_barrier_wait_result(const BarrierWaitResult* v, fmt::Formatter* f) {
    bool leader = v->is_leader();
    return f->debug_struct("BarrierWaitResult").field("is_leader", fmt::debug_value(leader)).finish();
}

}  // namespace zel::sync::barrier
