/*
 * Reads a clock into a Timespec whose nanoseconds are below one second, panicking with the I/O
 * error when the read fails or the value is out of range.
 */
#include "zel/system/sys/pal/unix/time.hpp"

#include <ctime>

#include "zel/base/fmt/compile.hpp"
#include "zel/base/io/error.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::pal::unix_::time {

namespace {
// A clock read that fails is a failed unwrap of its I/O result.
[[noreturn]] ZEL_COLD void unwrap_failed(const zel::io::Error& e) {
    zel::result::unwrap_failed(zel::result::UNWRAP_ERR_ON_ERR, zel::fmt::debug_value(e), ZEL_HERE());
}
}  // namespace

Timespec Timespec::now(int clock) {
    struct timespec t;
    if (::clock_gettime(clock, &t) != 0) unwrap_failed(zel::io::Error::last_os_error());
    // Checked before the cast to u32, which would turn -1 into 4294967295 and break the ordering
    // and arithmetic of Timespec.
    if (t.tv_nsec < 0 || t.tv_nsec >= static_cast<long>(zel::time::NANOS_PER_SEC))
        unwrap_failed(zel::io::Error::from_simple_message(&zel::io::error::consts::INVALID_TIMESTAMP));
    return Timespec{static_cast<i64>(t.tv_sec), static_cast<u32>(t.tv_nsec)};
}

}  // namespace zel::sys::pal::unix_::time
