#include "zel/base/cell/lazy.hpp"

#include "zel/base/panicking.hpp"

namespace zel::cell::lazy {

void panic_poisoned() { panicking::panic("LazyCell instance has previously been poisoned", ZEL_HERE()); }

}  // namespace zel::cell::lazy
