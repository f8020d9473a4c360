/*
 * Implements TCP and UDP sockets and host name lookup on top of the C library. Addresses are
 * converted to the C form for connect, bind and send_to, and socket_addr_from_c decodes what the
 * kernel or the resolver filled in. Functions that create a socket keep it in an owning Socket and
 * hand out the raw descriptor only on success, so an early error return drops it. Lookups run
 * getaddrinfo under the environment read lock and walk the resulting list through LookupHost,
 * which puts the requested port into each address.
 */
#include "zel/system/sys/net/connection/socket/socket.hpp"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "zel/alloc_layer/string/string.hpp"
#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/small_c_string.hpp"

namespace zel::sys::net::connection::socket {

namespace {

using zel::io::Error;
using zel::io::IoResult;
using RawFd = zel::Result<i32, zel::io::RawError>;

RawFd fd_err(Error e) { return RawFd::err(std::move(e)); }
// into_raw ends the Socket's ownership, so from here on the receiver of the descriptor has to
// close it.
RawFd fd_ok(Socket s) { return RawFd::ok(s.into_raw()); }

IoResult<SocketAddr> invalid_argument() {
    return IoResult<SocketAddr>::err(Error::from_simple_message(&zel::io::error::consts::INVALID_ARGUMENT));
}

IoResult<Socket> socket_for(const SocketAddr& a, int ty) { return Socket::new_(a.is_ipv4() ? AF_INET : AF_INET6, ty); }

using GetName = int (*)(int, struct sockaddr*, socklen_t*);
IoResult<SocketAddr> name_of(const Socket* s, GetName get) {
    // sockaddr_storage has room for every address family. The length works both ways: the capacity
    // goes in, and the size of the address comes out.
    struct sockaddr_storage st;
    __builtin_memset(&st, 0, sizeof st);
    socklen_t len = sizeof st;
    if (get(s->as_raw_fd(), reinterpret_cast<struct sockaddr*>(&st), &len) == -1)
        return IoResult<SocketAddr>::err(Error::last_os_error());
    return socket_addr_from_c(&st, len);
}

IoResult<RecvFrom> recv_from_flags(const Socket& s, BytesMut buf, int flags) {
    struct sockaddr_storage st;
    __builtin_memset(&st, 0, sizeof st);
    u32 len = sizeof st;
    IoResult<usize> n = s.recv_from_with_flags(buf, flags, &st, &len);
    if (n.is_err()) return IoResult<RecvFrom>::err(std::move(n.error()));
    IoResult<SocketAddr> a = socket_addr_from_c(&st, len);
    if (a.is_err()) return IoResult<RecvFrom>::err(std::move(a.error()));
    return IoResult<RecvFrom>::ok(RecvFrom{n.value_unchecked(), a.value_unchecked()});
}

// A decimal port, optionally after a '+': at least one digit, no overflow.
Option<u16> parse_port(Bytes b) {
    usize i = 0;
    // "+80" gives 80, while an empty text and a lone "+" both fail the length test that follows.
    if (i < b.len && b[i] == '+') ++i;
    if (i == b.len) return None;
    u32 v = 0;
    for (; i < b.len; ++i) {
        u8 c = b[i];
        if (c < '0' || c > '9') return None;
        v = v * 10 + (c - '0');
        // Testing after each digit keeps v at 65535 or less before the next multiplication, so the
        // largest intermediate value, 655359, fits in 32 bits. Leading zeros are accepted: "00080"
        // is 80.
        if (v > 0xffff) return None;
    }
    return Option<u16>(static_cast<u16>(v));
}

// Whether the running C library is older than major.minor; an unreadable
// version answers false.
bool libc_older_than(u32 major, u32 minor) {
    const char* v = ::gnu_get_libc_version();
    u32 parts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (*v < '0' || *v > '9') return false;
        while (*v >= '0' && *v <= '9') parts[k] = parts[k] * 10 + static_cast<u32>(*v++ - '0');
        if (k == 0) {
            if (*v != '.') return false;
            ++v;
        }
    }
    // The parts are compared as numbers: 2.9 is older than 2.26 because 9 < 26, though a text
    // comparison would say otherwise. Whatever follows the minor number is ignored.
    return parts[0] < major || (parts[0] == major && parts[1] < minor);
}

// Carries the host name into the call and the results out of it, since with_environ_read passes
// its callback only an untyped context pointer.
struct GaiCall {
    const char* host;
    struct addrinfo* list;
    int code;
    int err;
};

int call_getaddrinfo(void* ctx, char**) {
    GaiCall* c = static_cast<GaiCall*>(ctx);
    struct addrinfo hints;
    __builtin_memset(&hints, 0, sizeof hints);
    // Without a socket type, getaddrinfo may return the same address once per type; asking for
    // streams avoids those repeats. The zeroed family field leaves both IPv4 and IPv6 allowed.
    hints.ai_socktype = SOCK_STREAM;
    // Cleared first so that a stale value from earlier work is not taken for this call's error.
    errno = 0;
    c->code = ::getaddrinfo(c->host, nullptr, &hints, &c->list);
    // Read here: the lock's release may change errno.
    c->err = errno;
    // The callback's own return value carries nothing; lookup_host discards it and reads code
    // instead.
    return 0;
}

// Takes the lookup by value, so it is destroyed once its addresses have been collected. They are
// appended in the resolver's order, and duplicates stay.
IoResult<Unit> collect(LookupHost lh, vec::Vec<SocketAddr>* out) {
    for (;;) {
        Option<SocketAddr> a = lh.next();
        if (a.is_none()) return zel::io::ok();
        out->push(a.value_unchecked());
    }
}

}  // namespace

// Decodes by family and copies with memcpy, because the storage is untyped and may not be accessed
// directly as these structures. Callers here zero their buffers, so if no address was written the
// family reads as 0 and the result is an invalid-argument error. A known family with too short a
// length is a broken contract and panics.
zel::io::RawIoResult<SocketAddr> socket_addr_from_c(const void* storage, u32 len) {
    sa_family_t family;
    __builtin_memcpy(&family, storage, sizeof family);
    if (family == AF_INET) {
        if (len < sizeof(struct sockaddr_in))
            panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in>()", ZEL_HERE());
        struct sockaddr_in in;
        __builtin_memcpy(&in, storage, sizeof in);
        Ipv4Addr ip;
        __builtin_memcpy(ip.octets_, &in.sin_addr, 4);
        // The port arrives in network byte order: 80 is stored as the bytes 00 50, which a
        // little-endian machine reads as 0x5000 and the swap turns into 0x0050. The address octets
        // are already in display order and are copied unchanged.
        return IoResult<SocketAddr>::ok(SocketAddr(SocketAddrV4(ip, __builtin_bswap16(in.sin_port))));
    }
    if (family == AF_INET6) {
        if (len < sizeof(struct sockaddr_in6))
            panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in6>()", ZEL_HERE());
        struct sockaddr_in6 in6;
        __builtin_memcpy(&in6, storage, sizeof in6);
        Ipv6Addr ip;
        __builtin_memcpy(ip.octets_, &in6.sin6_addr, 16);
        // Only the port is swapped; flow information and scope id are passed on as stored.
        return IoResult<SocketAddr>::ok(
            SocketAddr(SocketAddrV6(ip, __builtin_bswap16(in6.sin6_port), in6.sin6_flowinfo, in6.sin6_scope_id)));
    }
    return invalid_argument();
}

zel::io::RawIoResult<SocketAddr> socket_addr(const Socket* s) { return name_of(s, ::getsockname); }
zel::io::RawIoResult<SocketAddr> peer_addr(const Socket* s) { return name_of(s, ::getpeername); }

zel::Result<TcpStream::Raw, zel::io::RawError> TcpStream::connect(const SocketAddr* addr) {
    IoResult<Socket> s = socket_for(*addr, SOCK_STREAM);
    if (s.is_err()) return fd_err(std::move(s.error()));
    CAddr c = socket_addr_to_c(*addr);
    for (;;) {
        if (::connect(s.value_unchecked().as_raw_fd(), reinterpret_cast<const struct sockaddr*>(&c.repr), c.len) == 0)
            break;
        int e = errno;
        // A signal does not cancel the attempt, which the kernel continues in the background. The
        // same socket is therefore used again instead of a new one.
        if (e == EINTR) continue;
        // An interrupted earlier call that went on to connect.
        if (e == EISCONN) break;
        return fd_err(Error::from_raw_os_error(e));
    }
    return fd_ok(std::move(s.value_unchecked()));
}

zel::Result<TcpStream::Raw, zel::io::RawError> TcpStream::connect_timeout(const SocketAddr* addr,
                                                                          zel::time::Duration t) {
    IoResult<Socket> s = socket_for(*addr, SOCK_STREAM);
    if (s.is_err()) return fd_err(std::move(s.error()));
    CAddr c = socket_addr_to_c(*addr);
    IoResult<Unit> r = s.value_unchecked().connect_timeout(&c.repr, c.len, t);
    if (r.is_err()) return fd_err(std::move(r.error()));
    return fd_ok(std::move(s.value_unchecked()));
}

zel::Result<TcpListener::Raw, zel::io::RawError> TcpListener::bind(const SocketAddr* addr) {
    IoResult<Socket> s = socket_for(*addr, SOCK_STREAM);
    if (s.is_err()) return fd_err(std::move(s.error()));
    const Socket& sock = s.value_unchecked();
    // The option has to be set before bind to have an effect on it. It lets a restarted server
    // take its port again while old connections linger in TIME_WAIT.
    IoResult<Unit> reuse = sock.setsockopt<i32>(SOL_SOCKET, SO_REUSEADDR, 1);
    if (reuse.is_err()) return fd_err(std::move(reuse.error()));
    CAddr c = socket_addr_to_c(*addr);
    if (::bind(sock.as_raw_fd(), reinterpret_cast<const struct sockaddr*>(&c.repr), c.len) == -1)
        return fd_err(Error::last_os_error());
    // The backlog of 128 limits how many established connections may wait for accept; the kernel
    // may lower it further.
    if (::listen(sock.as_raw_fd(), 128) == -1) return fd_err(Error::last_os_error());
    return fd_ok(std::move(s.value_unchecked()));
}

// peer is written only on success, after the address has been decoded; on an error the caller's
// value is left as it was.
zel::Result<TcpStream::Raw, zel::io::RawError> TcpListener::accept(SocketAddr* peer) const {
    struct sockaddr_storage st;
    __builtin_memset(&st, 0, sizeof st);
    u32 len = sizeof st;
    IoResult<Socket> s = inner_.accept(&st, &len);
    if (s.is_err()) return fd_err(std::move(s.error()));
    // The connection is dropped (closed) when its address is refused.
    IoResult<SocketAddr> a = socket_addr_from_c(&st, len);
    if (a.is_err()) return fd_err(std::move(a.error()));
    *peer = a.value_unchecked();
    return fd_ok(std::move(s.value_unchecked()));
}

zel::Result<UdpSocket::Raw, zel::io::RawError> UdpSocket::bind(const SocketAddr* addr) {
    IoResult<Socket> s = socket_for(*addr, SOCK_DGRAM);
    if (s.is_err()) return fd_err(std::move(s.error()));
    CAddr c = socket_addr_to_c(*addr);
    // A datagram socket can receive as soon as it is bound, so there is no listen step as in
    // TcpListener::bind.
    if (::bind(s.value_unchecked().as_raw_fd(), reinterpret_cast<const struct sockaddr*>(&c.repr), c.len) == -1)
        return fd_err(Error::last_os_error());
    return fd_ok(std::move(s.value_unchecked()));
}

zel::io::RawIoResult<Unit> UdpSocket::connect(const SocketAddr* addr) const {
    CAddr c = socket_addr_to_c(*addr);
    for (;;) {
        // For UDP this only records the default peer and exchanges no packets, so the call can
        // simply be repeated after an interruption, without the already-connected case that
        // TcpStream::connect handles.
        if (::connect(inner_.as_raw_fd(), reinterpret_cast<const struct sockaddr*>(&c.repr), c.len) == 0)
            return zel::io::ok();
        Error e = Error::last_os_error();
        if (!e.is_interrupted()) return IoResult<Unit>::err(std::move(e));
    }
}

zel::io::RawIoResult<RecvFrom> UdpSocket::recv_from(BytesMut buf) const { return recv_from_flags(inner_, buf, 0); }
zel::io::RawIoResult<RecvFrom> UdpSocket::peek_from(BytesMut buf) const {
    // MSG_PEEK leaves the datagram queued, so the next receive returns it again.
    return recv_from_flags(inner_, buf, MSG_PEEK);
}

zel::io::RawIoResult<usize> UdpSocket::send_to(Bytes buf, const SocketAddr* dst) const {
    CAddr c = socket_addr_to_c(*dst);
    return inner_.send_to(buf, &c.repr, c.len);
}

fmt::Result debug_tcp_stream(const TcpStream* s, fmt::Formatter* f) {
    fmt::builders::DebugStruct d = f->debug_struct("TcpStream");
    // An address that cannot be obtained is left out instead of failing the output: an unconnected
    // stream prints its fd without a peer.
    IoResult<SocketAddr> local = s->socket_addr();
    if (local.is_ok()) d.field("addr", fmt::debug_value(local.value_unchecked()));
    IoResult<SocketAddr> peer = s->peer_addr();
    if (peer.is_ok()) d.field("peer", fmt::debug_value(peer.value_unchecked()));
    i32 fd = s->socket().as_raw_fd();
    d.field("fd", fmt::debug_value(fd));
    return d.finish();
}

namespace {
fmt::Result debug_bound(Str name, const Socket& s, fmt::Formatter* f) {
    fmt::builders::DebugStruct d = f->debug_struct(name);
    IoResult<SocketAddr> local = socket_addr(&s);
    if (local.is_ok()) d.field("addr", fmt::debug_value(local.value_unchecked()));
    i32 fd = s.as_raw_fd();
    d.field("fd", fmt::debug_value(fd));
    return d.finish();
}
}  // namespace

fmt::Result debug_tcp_listener(const TcpListener* s, fmt::Formatter* f) {
    return debug_bound("TcpListener", s->socket(), f);
}
fmt::Result debug_udp_socket(const UdpSocket* s, fmt::Formatter* f) { return debug_bound("UdpSocket", s->socket(), f); }

Option<SocketAddr> LookupHost::next() {
    Raw* r = &raw_;
    while (r->cur != nullptr) {
        const struct addrinfo* ai = static_cast<const struct addrinfo*>(r->cur);
        // The cursor moves on before the entry is judged, so the skips below cannot loop on the
        // same entry.
        r->cur = ai->ai_next;
        // The family is checked before decoding, which leaves ai_addr of other families unread.
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        IoResult<SocketAddr> a = socket_addr_from_c(ai->ai_addr, ai->ai_addrlen);
        if (a.is_err()) continue;
        SocketAddr addr = a.value_unchecked();
        // The resolver was given no service name and so supplies no port; the one kept with the
        // list is filled in here.
        addr.set_port(r->port);
        return Option<SocketAddr>(addr);
    }
    return None;
}

void LookupHost::drop(void* head) {
    // freeaddrinfo releases the whole chain from the entry it is given, so it must get the head,
    // not the cursor that next has moved along.
    if (head != nullptr) ::freeaddrinfo(static_cast<struct addrinfo*>(head));
}

zel::io::RawIoResult<LookupHost> lookup_host(Str host, u16 port) {
    return small_c_string::run_with_cstr<LookupHost>(host.as_bytes(), [&](const char* c) -> IoResult<LookupHost> {
        // getaddrinfo reads the environment (the resolver's variables):
        // under the read lock a concurrent set_var cannot free what it reads.
        GaiCall call{c, nullptr, 0, 0};
        (void)env::unix_::with_environ_read(call_getaddrinfo, &call);
        // The list is passed twice because one pointer stays at the head for freeing while the
        // other advances.
        if (call.code == 0)
            return IoResult<LookupHost>::ok(LookupHost::from_raw(LookupHost::Raw{call.list, call.list, port}));
        // Old C libraries read a changed resolver configuration only after
        // res_init; newer ones check the file themselves.
        if (libc_older_than(2, 26)) {
            using ResInit = int (*)();
            // Looked up at run time, so a C library without the symbol merely skips the step. The
            // current lookup still fails; only later ones can profit from the reloaded
            // configuration.
            if (ResInit res_init = reinterpret_cast<ResInit>(::dlsym(RTLD_DEFAULT, "__res_init"))) (void)res_init();
        }
        // EAI_SYSTEM means that the cause is in errno. The saved copy is used because the version
        // check and res_init have run since.
        if (call.code == EAI_SYSTEM) return IoResult<LookupHost>::err(Error::from_raw_os_error(call.err));
        const char* reason = ::gai_strerror(call.code);
        Str prefix = "failed to lookup address information: ";
        string::CowStr text =
            string::String::from_utf8_lossy(Bytes(reinterpret_cast<const u8*>(reason), __builtin_strlen(reason)));
        vec::Vec<u8> msg;
        msg.extend_from_slice(prefix.as_bytes());
        msg.extend_from_slice(text.as_str().as_bytes());
        return IoResult<LookupHost>::err(Error::new_(zel::io::ErrorKind::Uncategorized, Str(msg.data(), msg.len())));
    });
}

zel::io::RawIoResult<Unit> resolve_host_port(Str host, u16 port, vec::Vec<SocketAddr>* out) {
    // Cleared before anything can fail, so an error never leaves addresses from an earlier call in
    // the vector.
    out->clear();
    // A literal address such as "::1" is answered at once, without asking the resolver.
    Result<IpAddr, zel::net::AddrParseError> ip = IpAddr::parse_ascii(host.as_bytes());
    if (ip.is_ok()) {
        out->push(SocketAddr(ip.value_unchecked(), port));
        return zel::io::ok();
    }
    IoResult<LookupHost> lh = lookup_host(host, port);
    if (lh.is_err()) return IoResult<Unit>::err(std::move(lh.error()));
    return collect(std::move(lh.value_unchecked()), out);
}

zel::io::RawIoResult<Unit> resolve_socket_addr(Str text, vec::Vec<SocketAddr>* out) {
    out->clear();
    Result<SocketAddr, zel::net::AddrParseError> lit = SocketAddr::parse_ascii(text.as_bytes());
    if (lit.is_ok()) {
        out->push(lit.value_unchecked());
        return zel::io::ok();
    }
    Bytes b = text.as_bytes();
    // The length serves as "not found", since a real position is at most one less.
    usize colon = b.len;
    // The search runs backwards for the last colon. In "example.com:80", 14 bytes long, it stops
    // at position 11, which leaves 11 bytes of host and 14 - 11 - 1 = 2 bytes of port. Counting i
    // down to 1 and reading i - 1 avoids unsigned wrap-around, also for an empty text.
    for (usize i = b.len; i > 0; --i) {
        if (b[i - 1] == ':') {
            colon = i - 1;
            break;
        }
    }
    if (colon == b.len)
        return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::INVALID_SOCKET_ADDRESS));
    Option<u16> port = parse_port(Bytes(b.ptr + colon + 1, b.len - colon - 1));
    // "host:" ends here as well, because parse_port wants at least one digit; the port is thus
    // checked before any lookup is made.
    if (port.is_none()) return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::INVALID_PORT));
    IoResult<LookupHost> lh = lookup_host(Str(b.ptr, colon), port.value_unchecked());
    if (lh.is_err()) return IoResult<Unit>::err(std::move(lh.error()));
    return collect(std::move(lh.value_unchecked()), out);
}

}  // namespace zel::sys::net::connection::socket
