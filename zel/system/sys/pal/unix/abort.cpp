/*
 * Forwards to the C library's abort, which does not return.
 */
#include "zel/system/sys/pal/unix/abort.hpp"

#include <cstdlib>

namespace zel::sys::pal::unix_ {
void abort_internal() { ::abort(); }
}  // namespace zel::sys::pal::unix_
