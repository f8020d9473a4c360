// The non-poisoning mutex: the raw mutex word, then the value. The shared
// lock implementation with the non-poisoning policy.
#pragma once

#include "zel/system/sync/locks/mutex.hpp"
#include "zel/system/sync/nonpoison.hpp"

namespace zel::sync::nonpoison::mutex {

template <typename T> using Mutex = locks::Mutex<T, Policy>;
template <typename T> using MutexGuard = locks::MutexGuard<T, Policy>;

}  // namespace zel::sync::nonpoison::mutex

namespace zel::sync::nonpoison {
using mutex::Mutex;
using mutex::MutexGuard;
}  // namespace zel::sync::nonpoison
