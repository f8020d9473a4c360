/*
 * Panics with a fixed message, passing on the location the caller supplied.
 */
#include "zel/base/cell/lazy.hpp"

#include "zel/base/panicking.hpp"

namespace zel::cell::lazy {

void panic_poisoned(const panic::Location* caller) {
    panicking::panic("LazyCell instance has previously been poisoned", caller);
}

}  // namespace zel::cell::lazy
