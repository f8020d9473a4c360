// The Linux TCP extension for programs: delayed acknowledgements and
// deferred accepts, as a base class of net::TcpStream (so they read as its
// members: stream.set_quickack(true)).
#pragma once

#include "zel/base/io/error.hpp"
#include "zel/system/sys/net/connection/socket/unix.hpp"

namespace zel::os::linux_::net {

// S is the stream type; it gives its socket through socket().
template <typename S> class TcpStreamExt {
public:
    // TCP_QUICKACK: acknowledge at once instead of waiting for data to
    // ride along (the kernel may switch back on its own).
    ::zel::io::IoResult<Unit> set_quickack(bool on) const { return self().socket().set_quickack(on); }
    ::zel::io::IoResult<bool> quickack() const { return self().socket().quickack(); }
    // TCP_DEFER_ACCEPT: wake the listener only once data arrived, waiting
    // up to this many seconds (clamped to the largest 32-bit signed value).
    ::zel::io::IoResult<Unit> set_deferaccept(u32 secs) const { return self().socket().set_deferaccept(secs); }
    ::zel::io::IoResult<u32> deferaccept() const { return self().socket().deferaccept(); }

private:
    const S& self() const { return static_cast<const S&>(*this); }
};

}  // namespace zel::os::linux_::net
