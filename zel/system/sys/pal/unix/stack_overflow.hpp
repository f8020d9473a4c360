// Stack-overflow detection: the SIGSEGV/SIGBUS handler, the alternate
// signal stacks and the per-thread guard ranges.
#pragma once

#include "zel/system/sys/pal/unix/init.hpp"

namespace zel::sys::pal::unix_::stack_overflow {

// Start-up step of the runtime entry for the main thread: installs the
// fault handler for SIGSEGV and SIGBUS where they are at their default, the
// main thread's alternate stack, and registers the guard range.
void init(Option<GuardRange> main_guard);

namespace imp {
// A thread's alternate signal stack and guard registration; data null when
// there is none.
struct Handler {
    void* data;
};
// Made by every thread the library starts, dropped when it ends.
Handler make_handler(bool main_thread) ZEL_LINK("_ZN3zel3sys3pal4unix14stack_overflow3imp12make_handlerE");
void drop_handler(Handler h) ZEL_LINK("_ZN3zel3sys3pal4unix14stack_overflow3imp12drop_handlerE");
}  // namespace imp

}  // namespace zel::sys::pal::unix_::stack_overflow
