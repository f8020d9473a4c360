/*
 * Asks gethostname into a growing buffer until the terminating 0 fits, and hands the buffer over
 * only then, so a failure leaves the caller's vector untouched.
 */
#include "zel/system/sys/net/hostname.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::net::hostname {

zel::io::RawIoResult<Unit> hostname(vec::Vec<u8>* out) {
    using zel::io::Error;
    using zel::io::IoResult;
    long max = ::sysconf(_SC_HOST_NAME_MAX);
    // The limit leaves out the terminating 0, so 64 gives 65 bytes; with no limit reported, 256 is
    // the first guess.
    usize size = max == -1 ? 256 : static_cast<usize>(max) + 1;
    vec::Vec<u8> buf;
    for (;;) {
        if (size > static_cast<usize>(INTPTR_MAX) || buf.try_reserve_exact(size).is_err())
            return IoResult<Unit>::err(Error::from_kind(zel::io::ErrorKind::OutOfMemory));
        u8* p = buf.data();
        if (::gethostname(reinterpret_cast<char*>(p), size) == 0) {
            usize n = ::strnlen(reinterpret_cast<const char*>(p), size);
            // A count equal to size means no terminator was found, so the name may be cut and is
            // asked for again.
            if (n < size) {
                buf.set_len(n);
                *out = std::move(buf);
                return zel::io::ok();
            }
        } else if (errno != ENAMETOOLONG && errno != EINVAL) {
            return IoResult<Unit>::err(Error::last_os_error());
        }
        // Too short for the name (reported, or filled without a terminator).
        usize next;
        if (__builtin_mul_overflow(size, usize{2}, &next))
            return IoResult<Unit>::err(Error::from_kind(zel::io::ErrorKind::OutOfMemory));
        size = next < 8 ? 8 : next;
    }
}

}  // namespace zel::sys::net::hostname
