// Making a path absolute by the POSIX pathname rules, without resolving
// anything: "." parts and repeated separators go, ".." parts stay (a
// symbolic link may stand before them), a relative path goes below the
// current directory.
#pragma once

#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::sys::path::unix_ {

// Fails only when the current directory cannot be read (its OS error).
ZEL_API zel::io::RawIoResult<zel::path::PathBuf> absolute(zel::path::Path p)
    ZEL_LINK("_ZN3zel3sys4path4unix8absoluteE");

}  // namespace zel::sys::path::unix_
