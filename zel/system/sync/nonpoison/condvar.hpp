// The non-poisoning condition variable: the raw counter, waiting with a
// non-poisoning mutex's guard, which stays with the caller. The shared
// implementation with the non-poisoning policy.
#pragma once

#include "zel/system/sync/locks/condvar.hpp"
#include "zel/system/sync/nonpoison/mutex.hpp"

namespace zel::sync::nonpoison::condvar {

using Condvar = locks::Condvar<Policy>;
static_assert(sizeof(Condvar) == 4);

}  // namespace zel::sync::nonpoison::condvar

namespace zel::sync::nonpoison {
using condvar::Condvar;
}  // namespace zel::sync::nonpoison
