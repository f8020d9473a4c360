/*
 * Raises the panic that LazyLock::force ends in when an earlier initialiser run panicked.
 */
#include "zel/system/sync/lazy_lock.hpp"

#include "zel/base/panicking.hpp"

namespace zel::sync::lazy_lock {

void panic_poisoned() { panicking::panic("LazyLock instance has previously been poisoned", ZEL_HERE()); }

}  // namespace zel::sync::lazy_lock
