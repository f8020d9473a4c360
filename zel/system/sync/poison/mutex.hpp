// The poisoning mutex: the raw mutex word, the poison flag, then the value.
// The shared lock implementation with the poisoning policy.
#pragma once

#include "zel/system/sync/locks/mutex.hpp"
#include "zel/system/sync/poison.hpp"

namespace zel::sync::poison::mutex {

template <typename T> using Mutex = locks::Mutex<T, Policy>;
template <typename T> using MutexGuard = locks::MutexGuard<T, Policy>;

}  // namespace zel::sync::poison::mutex

namespace zel::sync::poison {
using mutex::Mutex;
using mutex::MutexGuard;
}  // namespace zel::sync::poison
