/*
 * Forwards the CPU count query to the Unix layer and returns its result unchanged.
 */
#include "zel/system/thread/parallelism.hpp"

#include "zel/system/sys/thread/parallelism.hpp"

namespace zel::thread::functions {

io::RawIoResult<usize> available_parallelism() { return sys::thread::unix_::available_parallelism(); }

}  // namespace zel::thread::functions
