// UDP for programs: UdpSocket, one bound datagram socket.
//
//   auto u = zel::net::UdpSocket::bind("127.0.0.1:0").value();
//   u.send_to(zel::Bytes(...), "127.0.0.1:9000");
//   auto [n, from] = u.recv_from(buf).value();
#pragma once

#include "zel/system/net/net.hpp"
#include "zel/system/os/fd/owned.hpp"

namespace zel::net::udp {

namespace sock = sys::net::connection::socket;
using sock::RecvFrom;
using sys::fd::unix_::FileDesc;
using time::Duration;

// One datagram socket, owned through its descriptor. send_to names a destination in each call,
// while send relies on the peer set by connect. The operations are const, so threads can share the
// socket by reference.
class UdpSocket {
public:
    template <typename A> static IoResult<UdpSocket> bind(const A& addrs) {
        // The first address that binds wins; if none does, the last error is returned. Port 0 lets
        // the kernel choose, and local_addr tells the result.
        return detail::each_addr<UdpSocket>(addrs, [](const SocketAddr& a) { return bind_one(a); });
    }
    static IoResult<UdpSocket> bind_one(const SocketAddr& a) {
        zel::Result<i32, io::RawError> r = sock::UdpSocket::bind(&a);
        if (r.is_err()) return IoResult<UdpSocket>::err(io::Error::from_raw(r.error_unchecked()));
        // The bare descriptor gets its owner here, which closes it in the end.
        return IoResult<UdpSocket>::ok(UdpSocket(sock::UdpSocket::from_raw(r.value_unchecked())));
    }

    explicit UdpSocket(sock::UdpSocket s) : inner_(std::move(s)) {}
    const sock::UdpSocket& as_inner() const { return inner_; }
    const sock::Socket& socket() const { return inner_.socket(); }
    static UdpSocket from_inner(FileDesc fd) {
        return UdpSocket(sock::UdpSocket(sock::Socket::from_inner(std::move(fd))));
    }
    FileDesc into_inner() { return inner_.into_socket().into_inner(); }
    // Takes ownership: `fd` must be an open socket that nobody else will close.
    static UdpSocket from_raw_fd(i32 fd) { return UdpSocket(sock::UdpSocket(sock::Socket::from_raw_fd(fd))); }
    i32 as_raw_fd() const { return socket().as_raw_fd(); }
    i32 into_raw_fd() { return inner_.into_socket().into_raw_fd(); }

    // The default peer: the first address of `addrs` that connects.
    template <typename A> IoResult<Unit> connect(const A& addrs) const {
        // For UDP this only records the peer and exchanges no packets, so success does not show
        // that anyone is listening. Afterwards the kernel delivers only datagrams from that peer.
        return detail::each_addr<Unit>(addrs, [this](const SocketAddr& a) { return connect_one(a); });
    }
    IoResult<Unit> connect_one(const SocketAddr& a) const { return inner_.connect(&a); }

    // Takes one datagram per call. If `buf` is shorter than the datagram, the rest of it is
    // discarded and not kept for the next call.
    IoResult<RecvFrom> recv_from(BytesMut buf) const { return inner_.recv_from(buf); }
    // Leaves the datagram queued, so the next receive gets it again.
    IoResult<RecvFrom> peek_from(BytesMut buf) const { return inner_.peek_from(buf); }
    // To the first address of `addrs` (a name is resolved for each call).
    template <typename A> IoResult<usize> send_to(Bytes buf, const A& addrs) const {
        IoResult<Addrs> list = to_socket_addrs(addrs);
        if (list.is_err()) return IoResult<usize>::err(std::move(list.error()));
        // A lookup can succeed with nothing in it, for example for an empty slice of addresses,
        // and the index 0 below needs at least one entry.
        if (list.value_unchecked().len() == 0)
            return IoResult<usize>::err(
                io::Error::from_raw(io::Error::new_(io::ErrorKind::InvalidInput, "no addresses to send data to")));
        // Unlike bind and connect, a failure here does not move on to the next address.
        return inner_.send_to(buf, &list.value_unchecked()[0]);
    }
    // Skips the conversion and its list, which suits repeated sends to a known address.
    IoResult<usize> send_to_one(Bytes buf, const SocketAddr& a) const { return inner_.send_to(buf, &a); }
    // Needs a peer set by connect; without one the kernel refuses the call.
    IoResult<usize> send(Bytes buf) const { return inner_.send(buf); }
    IoResult<usize> recv(BytesMut buf) const { return inner_.recv(buf); }
    IoResult<usize> peek(BytesMut buf) const { return inner_.peek(buf); }

    IoResult<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    IoResult<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    IoResult<UdpSocket> try_clone() const {
        // Both sockets share one receive queue, so a datagram read through one is no longer there
        // for the other. The peer and the options are shared too.
        IoResult<sock::Socket> d = socket().duplicate();
        if (d.is_err()) return IoResult<UdpSocket>::err(std::move(d.error()));
        return IoResult<UdpSocket>::ok(UdpSocket(sock::UdpSocket(std::move(d.value_unchecked()))));
    }

    // Limits how long a receive waits; when the time runs out, the call returns an error and the
    // socket stays usable.
    IoResult<Unit> set_read_timeout(Option<Duration> d) const { return socket().set_timeout(d, SO_RCVTIMEO); }
    IoResult<Unit> set_write_timeout(Option<Duration> d) const { return socket().set_timeout(d, SO_SNDTIMEO); }
    IoResult<Option<Duration>> read_timeout() const { return socket().timeout(SO_RCVTIMEO); }
    IoResult<Option<Duration>> write_timeout() const { return socket().timeout(SO_SNDTIMEO); }
    // Has to be on before sending to a broadcast address, which the kernel otherwise refuses.
    IoResult<Unit> set_broadcast(bool v) const { return inner_.set_broadcast(v); }
    IoResult<bool> broadcast() const { return inner_.broadcast(); }
    IoResult<Unit> set_multicast_loop_v4(bool v) const { return inner_.set_multicast_loop_v4(v); }
    IoResult<bool> multicast_loop_v4() const { return inner_.multicast_loop_v4(); }
    IoResult<Unit> set_multicast_ttl_v4(u32 ttl) const { return inner_.set_multicast_ttl_v4(ttl); }
    IoResult<u32> multicast_ttl_v4() const { return inner_.multicast_ttl_v4(); }
    IoResult<Unit> set_multicast_loop_v6(bool v) const { return inner_.set_multicast_loop_v6(v); }
    IoResult<bool> multicast_loop_v6() const { return inner_.multicast_loop_v6(); }
    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    IoResult<u32> ttl() const { return inner_.ttl(); }
    // IPv4 names the local interface by its address, whereas the IPv6 calls below take an
    // interface index. Leaving should name the same group and interface as joining did.
    IoResult<Unit> join_multicast_v4(const Ipv4Addr& g, const Ipv4Addr& i) const {
        return inner_.join_multicast_v4(g, i);
    }
    IoResult<Unit> leave_multicast_v4(const Ipv4Addr& g, const Ipv4Addr& i) const {
        return inner_.leave_multicast_v4(g, i);
    }
    IoResult<Unit> join_multicast_v6(const Ipv6Addr& g, u32 i) const { return inner_.join_multicast_v6(g, i); }
    IoResult<Unit> leave_multicast_v6(const Ipv6Addr& g, u32 i) const { return inner_.leave_multicast_v6(g, i); }
    // Once on, a receive with no datagram waiting fails at once. The mode also applies to sockets
    // made by try_clone.
    IoResult<Unit> set_nonblocking(bool v) const { return socket().set_nonblocking(v); }
    IoResult<Option<io::Error>> take_error() const { return socket().take_error(); }

private:
    sock::UdpSocket inner_;
};
// Holds as long as the descriptor is the only state; a second member would break it.
static_assert(sizeof(UdpSocket) == 4);

}  // namespace zel::net::udp

namespace zel::net {
using udp::UdpSocket;
}  // namespace zel::net

namespace zel::fmt {
template <> struct Debug<net::udp::UdpSocket> {
    static Result fmt(const net::udp::UdpSocket& s, Formatter& f) {
        return sys::net::connection::socket::debug_udp_socket(&s.as_inner(), &f);
    }
};
}  // namespace zel::fmt
