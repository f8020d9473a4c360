// A listening Unix-domain stream socket: bind, accept, and an endless
// iterator of accepted connections.
//
//   auto l = zel::os::unix_::net::UnixListener::bind("/run/app.sock");
//   for (;;) { auto c = l.value().accept(); ... }
#pragma once

#include "zel/system/sys/os/unix/net/stream.hpp"

namespace zel::os::unix_::net::listener {

using addr::SocketAddr;
using stream::UnixStream;
using ::zel::io::IoResult;
using ::zel::io::RawIoResult;
using ::zel::sys::fd::unix_::FileDesc;
using ::zel::sys::net::connection::socket::unix_::Socket;

// An accepted connection and the peer's address.
struct Accepted {
    UnixStream stream;
    SocketAddr addr;

    // The raw form in exported signatures: the descriptor and the address.
    struct Raw {
        i32 fd;
        SocketAddr addr;
    };
    static Accepted from_raw(Raw r) { return Accepted{UnixStream::from_raw(r.fd), r.addr}; }
    Raw into_raw() { return Raw{stream.into_raw(), addr}; }
};

class Incoming;

class UnixListener {
public:
    explicit UnixListener(Socket s) : sock_(std::move(s)) {}
    using Raw = i32;
    static UnixListener from_raw(i32 fd) { return UnixListener(Socket::from_raw(fd)); }
    i32 into_raw() { return sock_.into_raw(); }
    static UnixListener from_raw_fd(i32 fd) { return UnixListener(Socket::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return sock_.as_raw_fd(); }
    i32 into_raw_fd() { return sock_.into_raw_fd(); }
    static UnixListener from_inner(FileDesc fd) { return UnixListener(Socket::from_inner(std::move(fd))); }
    FileDesc into_inner() { return sock_.into_inner(); }
    const Socket& as_socket() const { return sock_; }

    // A SOCK_STREAM socket, bind, and listen with the kernel's largest
    // backlog (-1).
    ZEL_API static zel::Result<Raw, ::zel::io::RawError> bind_addr(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel2os4unix3net8listener12UnixListener9bind_addrE");
    static IoResult<UnixListener> bind_addr(const SocketAddr& addr) { return bind_addr(&addr); }
    static IoResult<UnixListener> bind(::zel::path::Path p) {
        IoResult<SocketAddr> a = SocketAddr::from_pathname(p);
        if (a.is_err()) return IoResult<UnixListener>::err(std::move(a.error()));
        return bind_addr(&a.value_unchecked());
    }

    // accept4 (close-on-exec, again while interrupted) and the peer's
    // address; a connection whose address is refused is closed.
    ZEL_API RawIoResult<Accepted> accept() const ZEL_LINK("_ZN3zel2os4unix3net8listener12UnixListener6acceptE");
    ZEL_API RawIoResult<SocketAddr> local_addr() const
        ZEL_LINK("_ZN3zel2os4unix3net8listener12UnixListener10local_addrE");

    IoResult<UnixListener> try_clone() const {
        IoResult<Socket> d = sock_.try_clone();
        if (d.is_err()) return IoResult<UnixListener>::err(std::move(d.error()));
        return IoResult<UnixListener>::ok(UnixListener(std::move(d.value_unchecked())));
    }
    IoResult<Unit> set_nonblocking(bool v) const { return sock_.set_nonblocking(v); }
    IoResult<Option<::zel::io::Error>> take_error() const { return sock_.take_error(); }

    // accept on every step; never ends.
    inline Incoming incoming() const;

private:
    Socket sock_;
};
static_assert(sizeof(UnixListener) == 4);

class Incoming {
public:
    explicit Incoming(const UnixListener* l) : listener_(l) {}
    Option<IoResult<UnixStream>> next() {
        IoResult<Accepted> a = listener_->accept();
        if (a.is_err()) return Option<IoResult<UnixStream>>(IoResult<UnixStream>::err(std::move(a.error())));
        return Option<IoResult<UnixStream>>(IoResult<UnixStream>::ok(std::move(a.value_unchecked().stream)));
    }

private:
    const UnixListener* listener_;
};

inline Incoming UnixListener::incoming() const { return Incoming(this); }

// UnixListener { fd: N, local: .. }
ZEL_API ::zel::fmt::Result debug_unix_listener(const UnixListener* l, ::zel::fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2os4unix3net8listener88_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..os..unix..net..listener.."
    "UnixListener$GT$3fmtE");

}  // namespace zel::os::unix_::net::listener

namespace zel::fmt {
template <> struct Debug<os::unix_::net::listener::UnixListener> {
    static constexpr auto fn = &os::unix_::net::listener::debug_unix_listener;
};
}  // namespace zel::fmt
