// The non-poisoning reader-writer lock: the two raw words, then the value.
// The shared lock implementation with the non-poisoning policy.
#pragma once

#include "zel/system/sync/locks/rwlock.hpp"
#include "zel/system/sync/nonpoison.hpp"

namespace zel::sync::nonpoison::rwlock {

template <typename T> using RwLock = locks::RwLock<T, Policy>;
template <typename T> using RwLockReadGuard = locks::RwLockReadGuard<T, Policy>;
template <typename T> using RwLockWriteGuard = locks::RwLockWriteGuard<T, Policy>;

}  // namespace zel::sync::nonpoison::rwlock

namespace zel::sync::nonpoison {
using rwlock::RwLock;
using rwlock::RwLockReadGuard;
using rwlock::RwLockWriteGuard;
}  // namespace zel::sync::nonpoison
