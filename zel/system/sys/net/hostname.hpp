// The machine's host name, as gethostname reports it.
#pragma once

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::sys::net::hostname {

// Replaces *out with the name's bytes (without the terminating 0). The
// buffer starts at the system's host-name limit and doubles while the name
// does not fit; a buffer that cannot be had is the kind-only OutOfMemory.
ZEL_API zel::io::RawIoResult<Unit> hostname(vec::Vec<u8>* out) ZEL_LINK("_ZN3zel3sys3net8hostname8hostnameE");

}  // namespace zel::sys::net::hostname
