// A rendezvous of a fixed number of threads: each wait blocks until that
// many threads have arrived in the current cycle; the last one to arrive is
// the leader and starts the next cycle.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sys/sync/condvar/futex.hpp"
#include "zel/system/sys/sync/mutex/futex.hpp"

namespace zel::sync::barrier {

struct BarrierWaitResult {
    bool is_leader_;
    bool is_leader() const { return is_leader_; }
};
static_assert(sizeof(BarrierWaitResult) == 1);

class Barrier {
public:
    constexpr explicit Barrier(usize n) : num_threads_(n) {}
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    ZEL_API BarrierWaitResult wait() ZEL_LINK("_ZN3zel4sync7barrier7Barrier4waitE");

private:
    // The mutex guards count and generation_id; it is never poisoned.
    sys::sync::mutex::futex::Mutex lock_;
    sys::sync::condvar::futex::Condvar cvar_;
    usize count_ = 0;
    usize generation_id_ = 0;
    usize num_threads_;
};
static_assert(sizeof(Barrier) == 32);

// "Barrier { .. }"
ZEL_API fmt::Result debug_barrier(const Barrier* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync7barrier73_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..barrier..Barrier$GT$3fmtE");
// "BarrierWaitResult { is_leader: <bool> }"
ZEL_API fmt::Result debug_barrier_wait_result(const BarrierWaitResult* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync7barrier83_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..barrier..BarrierWaitResult$GT$3fmtE");

}  // namespace zel::sync::barrier

namespace zel::sync {
using barrier::Barrier;
using barrier::BarrierWaitResult;
}  // namespace zel::sync

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<sync::barrier::Barrier> {
    static constexpr auto fn = &sync::barrier::debug_barrier;
};
template <> struct Debug<sync::barrier::BarrierWaitResult> {
    static constexpr auto fn = &sync::barrier::debug_barrier_wait_result;
};
}  // namespace zel::fmt
