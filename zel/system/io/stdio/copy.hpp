// The standard streams' locks as copy endpoints: their descriptor and what
// is known of it. Apart from the stream headers, so that only copying code
// pulls in the kernel-copy header.
#pragma once

#include "zel/system/io/stdio/stderr.hpp"
#include "zel/system/io/stdio/stdin.hpp"
#include "zel/system/io/stdio/stdout.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"

namespace zel::io::stdio {

inline sys::io::kernel_copy::linux_::CopyParams StdinLock::properties() const {
    return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(0), 0};
}
inline sys::io::kernel_copy::linux_::CopyParams StdoutLock::properties() const {
    return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(1), 1};
}
inline sys::io::kernel_copy::linux_::CopyParams StderrLock::properties() const {
    return sys::io::kernel_copy::linux_::CopyParams{sys::io::kernel_copy::linux_::fd_to_meta(2), 2};
}

}  // namespace zel::io::stdio
