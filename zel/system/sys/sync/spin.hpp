// The bounded spin of the contended paths: up to 100 reloads, each after the
// processor's spin-wait hint, stopping as soon as stop(value) holds. Loads
// only, so the cache line stays shared while the holder works.
#pragma once

#include <atomic>

#include "zel/base/core/spin_hint.hpp"
#include "zel/base/core/types.hpp"

namespace zel::sys::sync {

inline constexpr int SPIN_LIMIT = 100;

template <typename Stop> u32 spin_until(const std::atomic<u32>& word, Stop stop) {
    u32 v = word.load(std::memory_order_relaxed);
    for (int i = 0; i < SPIN_LIMIT && !stop(v); ++i) {
        arch::spin_loop_hint();
        v = word.load(std::memory_order_relaxed);
    }
    return v;
}

}  // namespace zel::sys::sync
