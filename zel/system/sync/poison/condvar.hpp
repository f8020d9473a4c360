// The poisoning condition variable: the raw counter, waiting with a
// poisoning mutex's guard and reporting that mutex's flag on return. The
// shared implementation with the poisoning policy.
#pragma once

#include "zel/base/fmt/fmt.hpp"
#include "zel/system/sync/locks/condvar.hpp"
#include "zel/system/sync/poison/mutex.hpp"

namespace zel::sync::poison::condvar {

using WaitTimeoutResult = locks::WaitTimeoutResult;
template <typename T> using TimeoutGuard = locks::TimeoutGuard<mutex::MutexGuard<T>>;
using Condvar = locks::Condvar<Policy>;
static_assert(sizeof(Condvar) == 4);

// "Condvar { .. }"
ZEL_API fmt::Result debug_condvar(const Condvar* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync6poison7condvar81_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..poison..condvar..Condvar$GT$"
    "3fmtE");

}  // namespace zel::sync::poison::condvar

namespace zel::sync::poison {
using condvar::Condvar;
using condvar::WaitTimeoutResult;
}  // namespace zel::sync::poison

namespace zel::fmt {
template <typename T> struct Debug;
template <> struct Debug<sync::poison::condvar::Condvar> {
    static constexpr auto fn = &sync::poison::condvar::debug_condvar;
};
}  // namespace zel::fmt
