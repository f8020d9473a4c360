/*
 * Gives AccessError its two texts and the panic that reports it. panic_access_error formats an
 * empty AccessError with {:?}, so its message ends in the Debug text, not the Display one.
 */
#include "zel/system/thread/local.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/panic/panic.hpp"

namespace zel::thread::local {

fmt::Result display_access_error(const AccessError*, fmt::Formatter* f) { return f->pad("already destroyed"); }

fmt::Result debug_access_error(const AccessError*, fmt::Formatter* f) {
    return f->debug_struct("AccessError").finish();
}

void panic_access_error(const panic::Location* caller) {
    AccessError e;
    panic_at<"cannot access a Thread Local Storage value during or after destruction: {:?}">(caller, e);
}

}  // namespace zel::thread::local
