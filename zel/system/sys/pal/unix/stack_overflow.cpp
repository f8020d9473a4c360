#include "zel/system/sys/pal/unix/stack_overflow.hpp"

namespace zel::sys::pal::unix_::stack_overflow {

void init(Option<GuardRange>) {
    // The fault handler, the alternate stacks and the thread-info table are
    // not built yet: until they are, an overflow of the main stack ends the
    // process with the kernel's SIGSEGV and the handlers stay untouched.
}

namespace imp {
// Threads get no alternate stack until overflow detection exists; the
// thread start calls these so that it needs no change when it does.
Handler make_handler(bool) { return Handler{nullptr}; }
void drop_handler(Handler) {}
}  // namespace imp

}  // namespace zel::sys::pal::unix_::stack_overflow
