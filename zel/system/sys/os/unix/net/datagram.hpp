// A Unix-domain datagram socket: bound, unbound or connected, with
// receivers that report the sender's address and the control-message
// forms. The socket-wide operations are the common socket's, forwarded.
#pragma once

#include "zel/system/sys/os/unix/net/stream.hpp"

namespace zel::os::unix_::net::datagram {

using addr::SocketAddr;
using ancillary::SocketAncillary;
using ::zel::io::IoResult;
using ::zel::io::RawIoResult;
using ::zel::sys::fd::unix_::FileDesc;
using ::zel::sys::net::connection::socket::unix_::Socket;
using ::zel::time::Duration;

// Named ahead of the class because pair() mentions it in its return type, while the pair itself
// holds two UnixDatagram values and so can be defined only once the class is complete.
struct UnixDatagramPair;

// A received datagram's byte count and its sender.
struct RecvFrom {
    // Bytes placed in the caller's buffer, not the size sent: recv_from and peek_from pass no
    // MSG_TRUNC, so a 100-byte datagram read into a 64-byte buffer counts 64. Zero is a valid
    // count, as an empty datagram is still a message.
    usize count;
    SocketAddr addr;
};
// With control messages: also whether the datagram was cut to the buffers.
using RecvFromAncillary = ancillary::RecvFromResult;

// Owns one Socket and keeps no state of its own. Binding, peer, time-outs and flags live in the
// kernel, which is why even connect_addr and the setters are const.
class UnixDatagram {
public:
    explicit UnixDatagram(Socket s) : sock_(std::move(s)) {}
    using Raw = i32;
    // Rebuilds the owner from the bare descriptor that the exported bind_addr returns as Raw. The
    // new object takes over the descriptor, so no other owner may remain.
    static UnixDatagram from_raw(i32 fd) { return UnixDatagram(Socket::from_raw(fd)); }
    i32 into_raw() { return sock_.into_raw(); }
    static UnixDatagram from_raw_fd(i32 fd) { return UnixDatagram(Socket::from_raw_fd(fd)); }
    // Lends the number only; this object still owns the descriptor, so the value must not be
    // closed or used after the object is gone. into_raw_fd is the call that hands ownership out.
    i32 as_raw_fd() const { return sock_.as_raw_fd(); }
    i32 into_raw_fd() { return sock_.into_raw_fd(); }
    static UnixDatagram from_inner(FileDesc fd) { return UnixDatagram(Socket::from_inner(std::move(fd))); }
    FileDesc into_inner() { return sock_.into_inner(); }
    const Socket& as_socket() const { return sock_; }

    // A SOCK_DGRAM socket and bind.
    ZEL_API static zel::Result<Raw, ::zel::io::RawError> bind_addr(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel2os4unix3net8datagram12UnixDatagram9bind_addrE");
    // The exported overload yields a bare descriptor or a RawError; returning it here converts
    // that into an owning UnixDatagram or an Error.
    static IoResult<UnixDatagram> bind_addr(const SocketAddr& addr) { return bind_addr(&addr); }
    static IoResult<UnixDatagram> bind(::zel::path::Path p) {
        // The path is turned into an address first, so an unusable path fails before a socket is
        // created.
        IoResult<SocketAddr> a = SocketAddr::from_pathname(p);
        if (a.is_err()) return IoResult<UnixDatagram>::err(std::move(a.error()));
        return bind_addr(&a.value_unchecked());
    }
    // A SOCK_DGRAM socket, nothing else.
    static IoResult<UnixDatagram> unbound() {
        // With no name and no peer, the socket needs connect before send, or an explicit
        // destination through send_to or send_to_addr.
        IoResult<Socket> s = Socket::new_(AF_UNIX, SOCK_DGRAM);
        if (s.is_err()) return IoResult<UnixDatagram>::err(std::move(s.error()));
        return IoResult<UnixDatagram>::ok(UnixDatagram(std::move(s.value_unchecked())));
    }
    static inline IoResult<UnixDatagramPair> pair();

    // One connect.
    ZEL_API ::zel::io::RawIoResult<Unit> connect_addr(const SocketAddr* addr) const
        ZEL_LINK("_ZN3zel2os4unix3net8datagram12UnixDatagram12connect_addrE");
    IoResult<Unit> connect_addr(const SocketAddr& addr) const { return connect_addr(&addr); }
    IoResult<Unit> connect(::zel::path::Path p) const {
        IoResult<SocketAddr> a = SocketAddr::from_pathname(p);
        // A bad path returns before the connect call, leaving the peer set earlier, if there was
        // one, in place.
        if (a.is_err()) return IoResult<Unit>::err(std::move(a.error()));
        return connect_addr(&a.value_unchecked());
    }

    IoResult<UnixDatagram> try_clone() const {
        // A duplicated descriptor refers to the same open socket, so the clone shares its queue,
        // peer, time-outs and non-blocking mode. A datagram received through one is gone for the
        // other, and each still has to be closed.
        IoResult<Socket> d = sock_.try_clone();
        if (d.is_err()) return IoResult<UnixDatagram>::err(std::move(d.error()));
        return IoResult<UnixDatagram>::ok(UnixDatagram(std::move(d.value_unchecked())));
    }
    ZEL_API RawIoResult<SocketAddr> local_addr() const
        ZEL_LINK("_ZN3zel2os4unix3net8datagram12UnixDatagram10local_addrE");
    ZEL_API RawIoResult<SocketAddr> peer_addr() const ZEL_LINK("_ZN3zel2os4unix3net8datagram12UnixDatagram9peer_addrE");

    // recvfrom (flags 0 or MSG_PEEK) into a zeroed record; the sender's
    // address as from_parts makes it.
    ZEL_API RawIoResult<RecvFrom> recv_from_with_flags(BytesMut buf, i32 flags) const
        ZEL_LINK("_ZN3zel2os4unix3net8datagram12UnixDatagram20recv_from_with_flagsE");
    IoResult<RecvFrom> recv_from(BytesMut buf) const { return recv_from_with_flags(buf, 0); }
    // Peeking leaves the datagram queued, so the next recv_from returns the same one, sender
    // included.
    IoResult<RecvFrom> peek_from(BytesMut buf) const { return recv_from_with_flags(buf, MSG_PEEK); }
    // Drops the sender's address. A result of 0 can be an empty datagram and does not mark an end
    // of stream.
    IoResult<usize> recv(BytesMut buf) const { return sock_.read(buf); }
    IoResult<usize> peek(BytesMut buf) const { return sock_.peek(buf); }

    // write on the descriptor (the connected peer).
    IoResult<usize> send(Bytes buf) const { return sock_.as_inner().write(buf); }
    // sendto with MSG_NOSIGNAL.
    IoResult<usize> send_to_addr(Bytes buf, const SocketAddr* addr) const {
        // Record and length must come from the same address, since the length tells the kernel how
        // much of the record to read.
        return sock_.send_to(buf, &addr->as_record(), addr->len());
    }
    IoResult<usize> send_to_addr(Bytes buf, const SocketAddr& addr) const { return send_to_addr(buf, &addr); }
    IoResult<usize> send_to(Bytes buf, ::zel::path::Path p) const {
        // Builds the kernel record straight from the path's bytes, without a SocketAddr between.
        // The result holds both the record and its length, and an error returns before anything is
        // sent.
        IoResult<addr::SockaddrUn> a = addr::sockaddr_un(p.as_bytes());
        if (a.is_err()) return IoResult<usize>::err(std::move(a.error()));
        return sock_.send_to(buf, &a.value_unchecked().addr, a.value_unchecked().len);
    }

    // With control messages: recvmsg with MSG_CMSG_CLOEXEC; sendmsg to the
    // connected peer or to a path.
    IoResult<RecvFromAncillary> recv_vectored_with_ancillary_from(Slice<::zel::io::IoSliceMut> bufs,
                                                                  SocketAncillary* anc) const {
        return ancillary::recv_vectored_with_ancillary_from(sock_.as_raw_fd(), bufs, anc);
    }
    // The count and whether the datagram was cut.
    IoResult<RecvFromAncillary> recv_vectored_with_ancillary(Slice<::zel::io::IoSliceMut> bufs,
                                                             SocketAncillary* anc) const {
        // Hands back the whole result record, where the stream's method of the same name reduces
        // it to the count. A datagram's reader needs the rest, because bytes cut from one message
        // do not arrive with the next read.
        return recv_vectored_with_ancillary_from(bufs, anc);
    }
    IoResult<usize> send_vectored_with_ancillary(Slice<const ::zel::io::IoSlice> bufs, SocketAncillary* anc) const {
        // The null address means no destination is given, so the socket must already be connected.
        return ancillary::send_vectored_with_ancillary_to_addr(sock_.as_raw_fd(), nullptr, bufs, anc);
    }
    IoResult<usize> send_vectored_with_ancillary_to(Slice<const ::zel::io::IoSlice> bufs, SocketAncillary* anc,
                                                    ::zel::path::Path p) const {
        // The path is wrapped in an Option because the shared function takes its destination as
        // optional; here it is always present.
        return ancillary::send_vectored_with_ancillary_to(sock_.as_raw_fd(), Option<::zel::path::Path>(p), bufs, anc);
    }

    // The receive and send limits are separate socket options, so setting one leaves the other
    // alone.
    IoResult<Unit> set_read_timeout(Option<Duration> d) const { return sock_.set_timeout(d, SO_RCVTIMEO); }
    IoResult<Unit> set_write_timeout(Option<Duration> d) const { return sock_.set_timeout(d, SO_SNDTIMEO); }
    IoResult<Option<Duration>> read_timeout() const { return sock_.timeout(SO_RCVTIMEO); }
    IoResult<Option<Duration>> write_timeout() const { return sock_.timeout(SO_SNDTIMEO); }
    IoResult<Unit> set_nonblocking(bool v) const { return sock_.set_nonblocking(v); }
    IoResult<Option<::zel::io::Error>> take_error() const { return sock_.take_error(); }
    IoResult<Unit> shutdown(::zel::net::Shutdown how) const { return sock_.shutdown(how); }
    // The Linux extensions: SO_PASSCRED and SO_MARK (a 32-bit value).
    IoResult<Unit> set_passcred(bool v) const { return sock_.set_bool(SOL_SOCKET, SO_PASSCRED, v); }
    IoResult<bool> passcred() const { return sock_.get_bool(SOL_SOCKET, SO_PASSCRED); }
    // The explicit u32 fixes the option's size at four bytes. The kernel allows this only to a
    // process with a suitable capability, such as CAP_NET_ADMIN, and otherwise the call fails.
    IoResult<Unit> set_mark(u32 mark) const { return sock_.setsockopt<u32>(SOL_SOCKET, SO_MARK, mark); }

private:
    Socket sock_;
};
// Holds the type to the size of one descriptor, matching Raw; another data member or a virtual
// method would stop the build here.
static_assert(sizeof(UnixDatagram) == 4);

// Both ends are equal: each is already connected to the other and neither has a path. Each owns
// its own descriptor and can be moved out or closed separately.
struct UnixDatagramPair {
    UnixDatagram first;
    UnixDatagram second;
};

inline IoResult<UnixDatagramPair> UnixDatagram::pair() {
    IoResult<::zel::sys::net::connection::socket::unix_::SocketPair> p = Socket::new_pair(SOCK_DGRAM);
    if (p.is_err()) return IoResult<UnixDatagramPair>::err(std::move(p.error()));
    // Each socket is moved out of the result, so ownership passes to the pair and the emptied
    // result has nothing left to close.
    return IoResult<UnixDatagramPair>::ok(UnixDatagramPair{UnixDatagram(std::move(p.value_unchecked().first)),
                                                           UnixDatagram(std::move(p.value_unchecked().second))});
}

// UnixDatagram { fd: N, local: .., peer: .. }
ZEL_API ::zel::fmt::Result debug_unix_datagram(const UnixDatagram* d, ::zel::fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2os4unix3net8datagram88_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..os..unix..net..datagram.."
    "UnixDatagram$GT$3fmtE");

}  // namespace zel::os::unix_::net::datagram

namespace zel::fmt {
template <> struct Debug<os::unix_::net::datagram::UnixDatagram> {
    static constexpr auto fn = &os::unix_::net::datagram::debug_unix_datagram;
};
}  // namespace zel::fmt
