// Networking for programs: the address values, their conversions from
// texts and pairs (ToSocketAddrs), the host name, and (in tcp.hpp and
// udp.hpp) the sockets.
//
//   auto s = zel::net::TcpStream::connect("localhost:8080");
//   auto l = zel::net::TcpListener::bind(zel::net::SocketAddr(zel::net::Ipv4Addr::LOCALHOST(), 0));
//   auto addrs = zel::net::to_socket_addrs(std::pair{"::1", u16{80}});
#pragma once

#include <utility>

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/net/ip_addr.hpp"
#include "zel/base/net/shutdown.hpp"
#include "zel/base/net/socket_addr.hpp"
#include "zel/system/sys/net/connection/socket/socket.hpp"
#include "zel/system/sys/net/hostname.hpp"

namespace zel::net {

using io::IoResult;
using sys::net::connection::socket::LookupHost;
using Addrs = vec::Vec<SocketAddr>;

// The addresses a value stands for. Specialised for the address values,
// (IP address, port) pairs, texts ("host:port" or a literal socket
// address), (host text, port) pairs and slices of addresses; a type of the
// program's own gets a specialisation with the same static function.
template <typename T> struct ToSocketAddrs;

template <typename T> IoResult<Addrs> to_socket_addrs(const T& v) { return ToSocketAddrs<T>::to_socket_addrs(v); }

namespace detail {
inline IoResult<Addrs> one(SocketAddr a) {
    Addrs v;
    v.push(a);
    return IoResult<Addrs>::ok(std::move(v));
}
inline IoResult<Addrs> text(Str s) {
    Addrs v;
    IoResult<Unit> r = sys::net::connection::socket::resolve_socket_addr(s, &v);
    if (r.is_err()) return IoResult<Addrs>::err(std::move(r.error()));
    return IoResult<Addrs>::ok(std::move(v));
}
inline IoResult<Addrs> host_port(Str host, u16 port) {
    Addrs v;
    IoResult<Unit> r = sys::net::connection::socket::resolve_host_port(host, port, &v);
    if (r.is_err()) return IoResult<Addrs>::err(std::move(r.error()));
    return IoResult<Addrs>::ok(std::move(v));
}
inline Str c_text(const char* s) { return Str(s, __builtin_strlen(s)); }

// f(address) for each address of addrs until one succeeds; the last error
// otherwise, or "could not resolve to any addresses" when there were none.
template <typename T, typename A, typename F> IoResult<T> each_addr(const A& addrs, F&& f) {
    IoResult<Addrs> list = to_socket_addrs(addrs);
    if (list.is_err()) return IoResult<T>::err(std::move(list.error()));
    Option<io::Error> last;
    for (usize i = 0; i < list.value_unchecked().len(); ++i) {
        IoResult<T> r = f(list.value_unchecked()[i]);
        if (r.is_ok()) return r;
        last = Option<io::Error>(std::move(r.error()));
    }
    if (last.is_some()) return IoResult<T>::err(std::move(last.value_unchecked()));
    return IoResult<T>::err(
        io::Error::from_raw(io::Error::new_(io::ErrorKind::InvalidInput, "could not resolve to any addresses")));
}
}  // namespace detail

template <> struct ToSocketAddrs<SocketAddr> {
    static IoResult<Addrs> to_socket_addrs(const SocketAddr& a) { return detail::one(a); }
};
template <> struct ToSocketAddrs<SocketAddrV4> {
    static IoResult<Addrs> to_socket_addrs(const SocketAddrV4& a) { return detail::one(SocketAddr(a)); }
};
template <> struct ToSocketAddrs<SocketAddrV6> {
    static IoResult<Addrs> to_socket_addrs(const SocketAddrV6& a) { return detail::one(SocketAddr(a)); }
};
template <typename I>
    requires(std::is_same_v<I, IpAddr> || std::is_same_v<I, Ipv4Addr> || std::is_same_v<I, Ipv6Addr>)
struct ToSocketAddrs<std::pair<I, u16>> {
    static IoResult<Addrs> to_socket_addrs(const std::pair<I, u16>& p) {
        return detail::one(SocketAddr(IpAddr(p.first), p.second));
    }
};
template <> struct ToSocketAddrs<Str> {
    static IoResult<Addrs> to_socket_addrs(const Str& s) { return detail::text(s); }
};
template <> struct ToSocketAddrs<string::String> {
    static IoResult<Addrs> to_socket_addrs(const string::String& s) { return detail::text(s.as_str()); }
};
template <> struct ToSocketAddrs<const char*> {
    static IoResult<Addrs> to_socket_addrs(const char* s) { return detail::text(detail::c_text(s)); }
};
template <usize N> struct ToSocketAddrs<char[N]> {
    static IoResult<Addrs> to_socket_addrs(const char (&s)[N]) { return detail::text(Str(s)); }
};
template <> struct ToSocketAddrs<std::pair<Str, u16>> {
    static IoResult<Addrs> to_socket_addrs(const std::pair<Str, u16>& p) {
        return detail::host_port(p.first, p.second);
    }
};
template <> struct ToSocketAddrs<std::pair<const char*, u16>> {
    static IoResult<Addrs> to_socket_addrs(const std::pair<const char*, u16>& p) {
        return detail::host_port(detail::c_text(p.first), p.second);
    }
};
template <> struct ToSocketAddrs<std::pair<string::String, u16>> {
    static IoResult<Addrs> to_socket_addrs(const std::pair<string::String, u16>& p) {
        return detail::host_port(p.first.as_str(), p.second);
    }
};
template <> struct ToSocketAddrs<Slice<const SocketAddr>> {
    static IoResult<Addrs> to_socket_addrs(const Slice<const SocketAddr>& s) {
        Addrs v;
        v.extend_from_slice(s);
        return IoResult<Addrs>::ok(std::move(v));
    }
};

// getaddrinfo's answer for a host, each address with the port.
inline IoResult<LookupHost> lookup_host(Str host, u16 port) {
    return sys::net::connection::socket::lookup_host(host, port);
}

// The machine's host name.
inline IoResult<ffi::os_str::OsString> hostname() {
    vec::Vec<u8> v;
    IoResult<Unit> r = sys::net::hostname::hostname(&v);
    if (r.is_err()) return IoResult<ffi::os_str::OsString>::err(std::move(r.error()));
    return IoResult<ffi::os_str::OsString>::ok(ffi::os_str::OsString::from_vec(std::move(v)));
}

}  // namespace zel::net
