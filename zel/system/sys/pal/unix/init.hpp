// Start-up work of the runtime entry that talks to the kernel directly.
#pragma once

#include "zel/base/core/option.hpp"

namespace zel::sys::pal::unix_ {

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where closed.
void sanitize_standard_fds();

// Applies the SIGPIPE policy byte; an unknown byte panics.
void reset_sigpipe(u8 policy);

// Set when the program's compiler chose a SIGPIPE policy explicitly; then
// spawned children inherit the parent's disposition.
bool sigpipe_policy_explicit();

// The page size, read once by the runtime entry.
usize page_size();

// The main thread's guard page range [start, end), where a main-stack
// overflow will fault; none when the stack bounds cannot be read.
struct GuardRange {
    usize start;
    usize end;
};
Option<GuardRange> main_stack_guard();

}  // namespace zel::sys::pal::unix_
