// The ordinary copy between any reader and any writer: read into a stack
// buffer of DEFAULT_BUFFER_SIZE bytes, write it all, until the end of input.
#pragma once

#include "zel/alloc_layer/io/read.hpp"

namespace zel::io::copy {

// Interruptions of the reads are retried (write_all retries its own);
// returns the bytes copied.
ZEL_API RawIoResult<u64> generic_copy(DynRead r, DynWrite w) ZEL_LINK("_ZN3zel2io4copy12generic_copyE");

}  // namespace zel::io::copy
