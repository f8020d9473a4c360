// The poisoning reader-writer lock: the two raw words, the poison flag,
// then the value. Only a writer released during a panic poisons it. The
// shared lock implementation with the poisoning policy.
#pragma once

#include "zel/system/sync/locks/rwlock.hpp"
#include "zel/system/sync/poison.hpp"

namespace zel::sync::poison::rwlock {

template <typename T> using RwLock = locks::RwLock<T, Policy>;
template <typename T> using RwLockReadGuard = locks::RwLockReadGuard<T, Policy>;
template <typename T> using RwLockWriteGuard = locks::RwLockWriteGuard<T, Policy>;

}  // namespace zel::sync::poison::rwlock

namespace zel::sync::poison {
using rwlock::RwLock;
using rwlock::RwLockReadGuard;
using rwlock::RwLockWriteGuard;
}  // namespace zel::sync::poison
