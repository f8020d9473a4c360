#include "zel/system/sys/pal/unix/stack_overflow.hpp"

namespace zel::sys::pal::unix::stack_overflow {

void init(Option<GuardRange>) {
    // The fault handler, the alternate stacks and the thread-info table are
    // not built yet: until they are, an overflow of the main stack ends the
    // process with the kernel's SIGSEGV and the handlers stay untouched.
}

}  // namespace zel::sys::pal::unix::stack_overflow
