// Stack-overflow detection: the SIGSEGV/SIGBUS handler, the alternate
// signal stacks and the per-thread guard ranges.
#pragma once

#include "zel/system/sys/pal/unix/init.hpp"

namespace zel::sys::pal::unix::stack_overflow {

// Start-up step of the runtime entry for the main thread: installs the
// fault handler for SIGSEGV and SIGBUS where they are at their default, the
// main thread's alternate stack, and registers the guard range.
void init(Option<GuardRange> main_guard);

}  // namespace zel::sys::pal::unix::stack_overflow
