// The Unix-domain sockets' own calls: connect and bind with a record, the
// addresses, peer credentials and the Debug forms of the three types.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/os/unix/net/datagram.hpp"
#include "zel/system/sys/os/unix/net/listener.hpp"
#include "zel/system/sys/os/unix/net/stream.hpp"

namespace zel::os::unix_::net {

using addr::SocketAddr;
using ::zel::io::Error;
using ::zel::io::IoResult;
using ::zel::sys::net::connection::socket::unix_::Socket;

namespace {

// Borrows the record inside *a, so the address must outlive the system call. Callers pass a->len()
// beside it, as the pointer carries no size.
const ::sockaddr* record(const SocketAddr* a) { return reinterpret_cast<const ::sockaddr*>(&a->as_record()); }

IoResult<Socket> new_socket(int type) { return Socket::new_(AF_UNIX, type); }

// getsockname or getpeername into a zeroed record.
IoResult<SocketAddr> sockname(int fd, bool peer) {
    ::sockaddr_un a;
    // The kernel may fill only part of the record; zeroing keeps the remaining bytes defined when
    // from_parts reads it.
    std::memset(&a, 0, sizeof a);
    // Goes in as the room available and comes back as the address's length. For a socket bound to
    // "/run/app.sock" that is 16: 2 for the family, 13 for the path and 1 for its terminator. An
    // unnamed socket gives 2 on Linux.
    socklen_t len = sizeof a;
    int r = peer ? ::getpeername(fd, reinterpret_cast<::sockaddr*>(&a), &len)
                 : ::getsockname(fd, reinterpret_cast<::sockaddr*>(&a), &len);
    if (r == -1) return IoResult<SocketAddr>::err(Error::last_os_error());
    return SocketAddr::from_parts(a, len);
}

// Maps the -1 convention to a result. It must receive the call's value directly, since another
// system call in between could overwrite errno.
IoResult<Unit> check(int r) {
    if (r == -1) return ::zel::io::err<Unit>(Error::last_os_error());
    return ::zel::io::ok();
}

// The struct with "fd" first, then each address that can be had.
::zel::fmt::Result debug_socket(::zel::fmt::Formatter* f, Str name, int fd, bool with_peer) {
    ::zel::fmt::builders::DebugStruct b = f->debug_struct(name);
    b.field("fd", ::zel::fmt::debug_value(fd));
    IoResult<SocketAddr> local = sockname(fd, false);
    // A failed lookup only leaves the field out, so formatting a socket never fails for lack of an
    // address.
    if (local.is_ok()) b.field("local", ::zel::fmt::debug_value(local.value_unchecked()));
    if (with_peer) {
        // getpeername fails on a socket that is not connected, so an unconnected datagram socket
        // prints without "peer".
        IoResult<SocketAddr> peer = sockname(fd, true);
        if (peer.is_ok()) b.field("peer", ::zel::fmt::debug_value(peer.value_unchecked()));
    }
    return b.finish();
}

}  // namespace

namespace stream {

zel::Result<UnixStream::Raw, ::zel::io::RawError> UnixStream::connect_addr(const SocketAddr* addr) {
    IoResult<Socket> s = new_socket(SOCK_STREAM);
    if (s.is_err()) return ::zel::io::err<UnixStream>(std::move(s.error()));
    // The error is built from errno before s goes out of scope, so closing the socket on the way
    // out cannot disturb it.
    if (::connect(s.value_unchecked().as_raw_fd(), record(addr), addr->len()) == -1)
        return ::zel::io::err<UnixStream>(Error::last_os_error());
    // Moving the socket out of s keeps it open past the return; the conversion to Raw then passes
    // the bare descriptor to the caller, who owns it from there.
    return IoResult<UnixStream>::ok(UnixStream(std::move(s.value_unchecked())));
}

RawIoResult<SocketAddr> UnixStream::local_addr() const { return sockname(as_raw_fd(), false); }
RawIoResult<SocketAddr> UnixStream::peer_addr() const { return sockname(as_raw_fd(), true); }

RawIoResult<UCred> UnixStream::peer_cred() const {
    // Filled in before the call, so a short reply cannot pass for data.
    ::ucred c{1, 1, 1};
    socklen_t len = sizeof c;
    if (::getsockopt(as_raw_fd(), SOL_SOCKET, SO_PEERCRED, &c, &len) == -1)
        return ::zel::io::err<UCred>(Error::last_os_error());
    // The kernel writes back the length it filled in, so anything but the full record is refused
    // and a partly filled one never reaches the caller.
    if (len != sizeof c)
        return ::zel::io::err<UCred>(Error::from_simple_message(&::zel::io::error::consts::PEER_CRED_LENGTH));
    // The fields are reordered from the kernel's pid, uid, gid. The pid is optional in UCred but
    // always present here.
    return IoResult<UCred>::ok(UCred{c.uid, c.gid, Option<i32>(c.pid)});
}

::zel::fmt::Result debug_unix_stream(const UnixStream* s, ::zel::fmt::Formatter* f) {
    return debug_socket(f, "UnixStream", s->as_raw_fd(), true);
}

}  // namespace stream

namespace listener {

zel::Result<UnixListener::Raw, ::zel::io::RawError> UnixListener::bind_addr(const SocketAddr* addr) {
    IoResult<Socket> s = new_socket(SOCK_STREAM);
    if (s.is_err()) return ::zel::io::err<UnixListener>(std::move(s.error()));
    // Only a copy of the number: s still owns the descriptor and closes it if bind or listen
    // fails.
    int fd = s.value_unchecked().as_raw_fd();
    // Must come before listen, which needs a bound address. A path that already exists fails with
    // EADDRINUSE, even if no process is using it.
    if (::bind(fd, record(addr), addr->len()) == -1) return ::zel::io::err<UnixListener>(Error::last_os_error());
    // -1: the kernel's largest backlog (somaxconn).
    if (::listen(fd, -1) == -1) return ::zel::io::err<UnixListener>(Error::last_os_error());
    return IoResult<UnixListener>::ok(UnixListener(std::move(s.value_unchecked())));
}

RawIoResult<Accepted> UnixListener::accept() const {
    ::sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    u32 len = sizeof a;
    // len is again both the room offered and the length returned, and from_parts needs the
    // returned value to tell how much of the record is address.
    IoResult<Socket> s = as_socket().accept(&a, &len);
    if (s.is_err()) return ::zel::io::err<Accepted>(std::move(s.error()));
    // A refused address closes the connection (s goes out of scope).
    IoResult<SocketAddr> peer = SocketAddr::from_parts(a, len);
    if (peer.is_err()) return ::zel::io::err<Accepted>(std::move(peer.error()));
    return IoResult<Accepted>::ok(Accepted{UnixStream(std::move(s.value_unchecked())), peer.value_unchecked()});
}

RawIoResult<SocketAddr> UnixListener::local_addr() const { return sockname(as_raw_fd(), false); }

::zel::fmt::Result debug_unix_listener(const UnixListener* l, ::zel::fmt::Formatter* f) {
    // A listening socket has no peer, so that lookup is skipped.
    return debug_socket(f, "UnixListener", l->as_raw_fd(), false);
}

}  // namespace listener

namespace datagram {

zel::Result<UnixDatagram::Raw, ::zel::io::RawError> UnixDatagram::bind_addr(const SocketAddr* addr) {
    IoResult<Socket> s = new_socket(SOCK_DGRAM);
    if (s.is_err()) return ::zel::io::err<UnixDatagram>(std::move(s.error()));
    // No listen follows, unlike the stream listener: a bound datagram socket can receive at once.
    if (::bind(s.value_unchecked().as_raw_fd(), record(addr), addr->len()) == -1)
        return ::zel::io::err<UnixDatagram>(Error::last_os_error());
    return IoResult<UnixDatagram>::ok(UnixDatagram(std::move(s.value_unchecked())));
}

RawIoResult<Unit> UnixDatagram::connect_addr(const SocketAddr* addr) const {
    // Acts on the existing socket, so a failure leaves it open and usable. A later successful call
    // replaces the peer.
    return check(::connect(as_raw_fd(), record(addr), addr->len()));
}

RawIoResult<SocketAddr> UnixDatagram::local_addr() const { return sockname(as_raw_fd(), false); }
RawIoResult<SocketAddr> UnixDatagram::peer_addr() const { return sockname(as_raw_fd(), true); }

RawIoResult<RecvFrom> UnixDatagram::recv_from_with_flags(BytesMut buf, i32 flags) const {
    ::sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    u32 len = sizeof a;
    // The data goes straight into the caller's buffer, while the sender's address lands in the
    // local record.
    IoResult<usize> n = as_socket().recv_from_with_flags(buf, flags, &a, &len);
    if (n.is_err()) return ::zel::io::err<RecvFrom>(std::move(n.error()));
    IoResult<SocketAddr> from = SocketAddr::from_parts(a, len);
    // The receive has already happened by now, so an address error is returned in place of the
    // count even though buf has been written.
    if (from.is_err()) return ::zel::io::err<RecvFrom>(std::move(from.error()));
    return IoResult<RecvFrom>::ok(RecvFrom{n.value_unchecked(), from.value_unchecked()});
}

::zel::fmt::Result debug_unix_datagram(const UnixDatagram* d, ::zel::fmt::Formatter* f) {
    return debug_socket(f, "UnixDatagram", d->as_raw_fd(), true);
}

}  // namespace datagram

}  // namespace zel::os::unix_::net
