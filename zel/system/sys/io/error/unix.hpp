// The operating-system half of the I/O error: Linux error numbers to kinds,
// the C library's message texts, and the constructors of OS errors.
#pragma once

#include "zel/base/io/error.hpp"

namespace zel::sys::io::error::unix_ {

ZEL_API fmt::Result format_error(i32 code, fmt::Formatter* f) ZEL_LINK("_ZN3zel3sys2io5error4unix12format_errorE");
ZEL_API zel::io::ErrorKind decode_error_kind(i32 code) ZEL_LINK("_ZN3zel3sys2io5error4unix17decode_error_kindE");
ZEL_API bool is_interrupted(i32 code) ZEL_LINK("_ZN3zel3sys2io5error4unix14is_interruptedE");

// The system table; installed when the library is loaded.
extern const zel::io::error::OsFunctions SYSTEM_FUNCTIONS;
void install();

// The OS errors' constructors, Error::from_raw_os_error and
// Error::last_os_error, are defined in unix.cpp.

}  // namespace zel::sys::io::error::unix_
