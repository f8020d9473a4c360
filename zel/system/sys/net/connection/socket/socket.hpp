// TCP and UDP sockets over the common Socket, the conversions between the
// address values and the C library's address records, and name resolution
// through getaddrinfo. The one-address operations are the library's; the
// program-facing types (zel/system/net/) try each address of a
// ToSocketAddrs conversion in turn.
#pragma once

#include <netinet/in.h>

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/net/ip_addr.hpp"
#include "zel/base/net/socket_addr.hpp"
#include "zel/system/sys/net/connection/socket/unix.hpp"

namespace zel::sys::net::connection::socket {

using unix_::Socket;
using zel::io::IoResult;
using zel::net::IpAddr;
using zel::net::Ipv4Addr;
using zel::net::Ipv6Addr;
using zel::net::SocketAddr;
using zel::net::SocketAddrV4;
using zel::net::SocketAddrV6;

// An address as a C record: a sockaddr_in (16 bytes) or a sockaddr_in6
// (28 bytes), zeroed around the fields.
union SocketAddrCRepr {
    struct sockaddr_in v4;
    struct sockaddr_in6 v6;
};
struct CAddr {
    SocketAddrCRepr repr;
    u32 len;
};
inline CAddr socket_addr_to_c(const SocketAddr& a) {
    CAddr c;
    __builtin_memset(&c, 0, sizeof c);
    if (a.is_ipv4()) {
        const SocketAddrV4& v4 = a.v4_unchecked();
        c.repr.v4.sin_family = AF_INET;
        c.repr.v4.sin_port = __builtin_bswap16(v4.port());
        static_assert(sizeof(Ipv4Addr) == sizeof(c.repr.v4.sin_addr));
        __builtin_memcpy(&c.repr.v4.sin_addr, v4.ip().octets_, 4);
        c.len = sizeof(struct sockaddr_in);
    } else {
        const SocketAddrV6& v6 = a.v6_unchecked();
        c.repr.v6.sin6_family = AF_INET6;
        c.repr.v6.sin6_port = __builtin_bswap16(v6.port());
        c.repr.v6.sin6_flowinfo = v6.flowinfo();
        static_assert(sizeof(Ipv6Addr) == sizeof(c.repr.v6.sin6_addr));
        __builtin_memcpy(&c.repr.v6.sin6_addr, v6.ip().octets_, 16);
        c.repr.v6.sin6_scope_id = v6.scope_id();
        c.len = sizeof(struct sockaddr_in6);
    }
    return c;
}
static_assert(sizeof(struct sockaddr_in) == 16 && sizeof(struct sockaddr_in6) == 28);
static_assert(sizeof(struct sockaddr_storage) == 128);

// A record of either family as the kernel wrote it (len bytes): AF_INET
// needs 16 bytes and AF_INET6 28, or the process panics; any other family
// is the error "invalid argument".
ZEL_API zel::io::RawIoResult<SocketAddr> socket_addr_from_c(const void* storage, u32 len)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket18socket_addr_from_cE");

// The local or the peer address of a socket.
ZEL_API zel::io::RawIoResult<SocketAddr> socket_addr(const Socket* s)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket11socket_addrE");
ZEL_API zel::io::RawIoResult<SocketAddr> peer_addr(const Socket* s)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket9peer_addrE");

class TcpStream {
public:
    using Raw = i32;
    static TcpStream from_raw(i32 fd) { return TcpStream(Socket::from_raw(fd)); }
    i32 into_raw() { return inner_.into_raw(); }
    explicit TcpStream(Socket s) : inner_(std::move(s)) {}
    static TcpStream from_inner(Socket s) { return TcpStream(std::move(s)); }
    const Socket& socket() const { return inner_; }
    Socket into_socket() { return std::move(inner_); }

    // socket, then connect again while interrupted; EISCONN after an
    // interruption means the first call connected.
    ZEL_API static zel::Result<Raw, zel::io::RawError> connect(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9TcpStream7connectE");
    ZEL_API static zel::Result<Raw, zel::io::RawError> connect_timeout(const SocketAddr* addr, zel::time::Duration t)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9TcpStream15connect_timeoutE");

    IoResult<SocketAddr> peer_addr() const { return socket::peer_addr(&inner_); }
    IoResult<SocketAddr> socket_addr() const { return socket::socket_addr(&inner_); }

    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.setsockopt<i32>(IPPROTO_IP, IP_TTL, static_cast<i32>(ttl)); }
    IoResult<u32> ttl() const { return inner_.get_u32(IPPROTO_IP, IP_TTL); }

private:
    Socket inner_;
};

class TcpListener {
public:
    using Raw = i32;
    static TcpListener from_raw(i32 fd) { return TcpListener(Socket::from_raw(fd)); }
    i32 into_raw() { return inner_.into_raw(); }
    explicit TcpListener(Socket s) : inner_(std::move(s)) {}
    const Socket& socket() const { return inner_; }
    Socket into_socket() { return std::move(inner_); }

    // socket, SO_REUSEADDR, bind, listen with a backlog of 128.
    ZEL_API static zel::Result<Raw, zel::io::RawError> bind(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket11TcpListener4bindE");
    // accept4 (again while interrupted); the peer's address into *peer. A
    // connection whose address cannot be converted is closed.
    ZEL_API zel::Result<TcpStream::Raw, zel::io::RawError> accept(SocketAddr* peer) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket11TcpListener6acceptE");

    IoResult<SocketAddr> socket_addr() const { return socket::socket_addr(&inner_); }
    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.setsockopt<i32>(IPPROTO_IP, IP_TTL, static_cast<i32>(ttl)); }
    IoResult<u32> ttl() const { return inner_.get_u32(IPPROTO_IP, IP_TTL); }
    IoResult<Unit> set_only_v6(bool v) const { return inner_.set_bool(IPPROTO_IPV6, IPV6_V6ONLY, v); }
    IoResult<bool> only_v6() const { return inner_.get_bool(IPPROTO_IPV6, IPV6_V6ONLY); }

private:
    Socket inner_;
};

// The (byte count, sender) of a datagram receive.
struct RecvFrom {
    usize len;
    SocketAddr from;
};

class UdpSocket {
public:
    using Raw = i32;
    static UdpSocket from_raw(i32 fd) { return UdpSocket(Socket::from_raw(fd)); }
    i32 into_raw() { return inner_.into_raw(); }
    explicit UdpSocket(Socket s) : inner_(std::move(s)) {}
    const Socket& socket() const { return inner_; }
    Socket into_socket() { return std::move(inner_); }

    // socket (SOCK_DGRAM) and bind; no address reuse.
    ZEL_API static zel::Result<Raw, zel::io::RawError> bind(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9UdpSocket4bindE");
    // connect, again while interrupted.
    ZEL_API zel::io::RawIoResult<Unit> connect(const SocketAddr* addr) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9UdpSocket7connectE");
    ZEL_API zel::io::RawIoResult<RecvFrom> recv_from(BytesMut buf) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9UdpSocket9recv_fromE");
    ZEL_API zel::io::RawIoResult<RecvFrom> peek_from(BytesMut buf) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9UdpSocket9peek_fromE");
    ZEL_API zel::io::RawIoResult<usize> send_to(Bytes buf, const SocketAddr* dst) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket9UdpSocket7send_toE");

    IoResult<usize> recv(BytesMut buf) const { return inner_.read(buf); }
    IoResult<usize> peek(BytesMut buf) const { return inner_.peek(buf); }
    IoResult<usize> send(Bytes buf) const { return inner_.write(buf); }
    IoResult<SocketAddr> peer_addr() const { return socket::peer_addr(&inner_); }
    IoResult<SocketAddr> socket_addr() const { return socket::socket_addr(&inner_); }

    IoResult<Unit> set_broadcast(bool v) const { return inner_.set_bool(SOL_SOCKET, SO_BROADCAST, v); }
    IoResult<bool> broadcast() const { return inner_.get_bool(SOL_SOCKET, SO_BROADCAST); }
    IoResult<Unit> set_multicast_loop_v4(bool v) const { return inner_.set_bool(IPPROTO_IP, IP_MULTICAST_LOOP, v); }
    IoResult<bool> multicast_loop_v4() const { return inner_.get_bool(IPPROTO_IP, IP_MULTICAST_LOOP); }
    // The kernel takes any int here; a value that is no TTL is refused
    // before the call.
    IoResult<Unit> set_multicast_ttl_v4(u32 ttl) const {
        if (ttl > 255) return IoResult<Unit>::err(zel::io::Error::from_kind(zel::io::ErrorKind::InvalidInput));
        return inner_.setsockopt<i32>(IPPROTO_IP, IP_MULTICAST_TTL, static_cast<i32>(ttl));
    }
    IoResult<u32> multicast_ttl_v4() const { return inner_.get_u32(IPPROTO_IP, IP_MULTICAST_TTL); }
    IoResult<Unit> set_multicast_loop_v6(bool v) const { return inner_.set_bool(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, v); }
    IoResult<bool> multicast_loop_v6() const { return inner_.get_bool(IPPROTO_IPV6, IPV6_MULTICAST_LOOP); }
    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.setsockopt<i32>(IPPROTO_IP, IP_TTL, static_cast<i32>(ttl)); }
    IoResult<u32> ttl() const { return inner_.get_u32(IPPROTO_IP, IP_TTL); }

    IoResult<Unit> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
        return inner_.setsockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP, mreq_v4(group, iface));
    }
    IoResult<Unit> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
        return inner_.setsockopt(IPPROTO_IP, IP_DROP_MEMBERSHIP, mreq_v4(group, iface));
    }
    IoResult<Unit> join_multicast_v6(const Ipv6Addr& group, u32 iface) const {
        return inner_.setsockopt(IPPROTO_IPV6, IPV6_JOIN_GROUP, mreq_v6(group, iface));
    }
    IoResult<Unit> leave_multicast_v6(const Ipv6Addr& group, u32 iface) const {
        return inner_.setsockopt(IPPROTO_IPV6, IPV6_LEAVE_GROUP, mreq_v6(group, iface));
    }

private:
    static struct ip_mreq mreq_v4(const Ipv4Addr& group, const Ipv4Addr& iface) {
        struct ip_mreq m;
        static_assert(sizeof m == 8);
        __builtin_memcpy(&m.imr_multiaddr, group.octets_, 4);
        __builtin_memcpy(&m.imr_interface, iface.octets_, 4);
        return m;
    }
    static struct ipv6_mreq mreq_v6(const Ipv6Addr& group, u32 iface) {
        struct ipv6_mreq m;
        static_assert(sizeof m == 20);
        __builtin_memcpy(&m.ipv6mr_multiaddr, group.octets_, 16);
        m.ipv6mr_interface = iface;
        return m;
    }
    Socket inner_;
};

// The Debug forms: TcpStream { addr, peer, fd }, TcpListener { addr, fd },
// UdpSocket { addr, fd }; an address whose query fails is left out.
ZEL_API fmt::Result debug_tcp_stream(const TcpStream* s, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys3net10connection6socket90_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..net..connection..socket.."
    "TcpStream$GT$3fmtE");
ZEL_API fmt::Result debug_tcp_listener(const TcpListener* s, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys3net10connection6socket92_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..net..connection..socket.."
    "TcpListener$GT$3fmtE");
ZEL_API fmt::Result debug_udp_socket(const UdpSocket* s, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys3net10connection6socket90_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..net..connection..socket.."
    "UdpSocket$GT$3fmtE");

// The answer of getaddrinfo: the list, the next entry, and the port every
// address gets. Dropping it frees the list.
class LookupHost {
public:
    struct Raw {
        void* head;
        void* cur;
        u16 port;
    };
    static LookupHost from_raw(Raw r) { return LookupHost(r); }
    Raw into_raw() {
        Raw r = raw_;
        raw_.head = raw_.cur = nullptr;
        return r;
    }
    LookupHost(LookupHost&& o) : raw_(o.into_raw()) {}
    LookupHost& operator=(LookupHost&& o) {
        if (this != &o) {
            drop(raw_.head);
            raw_ = o.into_raw();
        }
        return *this;
    }
    ~LookupHost() { drop(raw_.head); }

    u16 port() const { return raw_.port; }
    // The next entry of family AF_INET or AF_INET6 (others are skipped).
    ZEL_API Option<SocketAddr> next() ZEL_LINK("_ZN3zel3sys3net10connection6socket10LookupHost4nextE");
    // freeaddrinfo; nothing for null.
    ZEL_API static void drop(void* head) ZEL_LINK("_ZN3zel3sys3net10connection6socket10LookupHost4dropE");

private:
    explicit LookupHost(Raw r) : raw_(r) {}
    Raw raw_;
};

// getaddrinfo(host, no service, stream sockets of any family) with the
// environment held for reading. A NUL in the host is "file name contained
// an unexpected NUL byte"; EAI_SYSTEM the OS error; any other failure
// "failed to lookup address information: " and the C library's text.
ZEL_API zel::io::RawIoResult<LookupHost> lookup_host(Str host, u16 port)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket11lookup_hostE");

// The conversions to addresses, into *out (which they clear first): a text
// that is a socket address literal, else "host:port" split at its last
// ':' and resolved; a host and a port, the host a literal IP address or
// resolved.
ZEL_API zel::io::RawIoResult<Unit> resolve_socket_addr(Str text, vec::Vec<SocketAddr>* out)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket19resolve_socket_addrE");
ZEL_API zel::io::RawIoResult<Unit> resolve_host_port(Str host, u16 port, vec::Vec<SocketAddr>* out)
    ZEL_LINK("_ZN3zel3sys3net10connection6socket17resolve_host_portE");

}  // namespace zel::sys::net::connection::socket

namespace zel::fmt {
template <> struct Debug<sys::net::connection::socket::TcpStream> {
    static constexpr auto fn = &sys::net::connection::socket::debug_tcp_stream;
};
template <> struct Debug<sys::net::connection::socket::TcpListener> {
    static constexpr auto fn = &sys::net::connection::socket::debug_tcp_listener;
};
template <> struct Debug<sys::net::connection::socket::UdpSocket> {
    static constexpr auto fn = &sys::net::connection::socket::debug_udp_socket;
};
}  // namespace zel::fmt
