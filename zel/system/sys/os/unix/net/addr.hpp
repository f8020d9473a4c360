// Unix-domain socket addresses: the C record sockaddr_un and the length the
// kernel counts (the family field plus the meaningful part of the path
// area). Every operation here is plain data work and compiled into its
// users; the library carries the Debug form. Declared here, below the
// program-facing headers, because the sockets' system calls fill the
// record.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include "zel/base/core/option.hpp"
#include "zel/base/io/error.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"

namespace zel::os::unix_::net::addr {

using zel::io::IoResult;

// The path area and the whole record.
inline constexpr usize SUN_PATH_LEN = sizeof(::sockaddr_un::sun_path);
inline constexpr u32 SUN_PATH_OFFSET = __builtin_offsetof(::sockaddr_un, sun_path);
inline constexpr u32 SOCKADDR_UN_LEN = sizeof(::sockaddr_un);
static_assert(SUN_PATH_LEN == 108 && SUN_PATH_OFFSET == 2 && SOCKADDR_UN_LEN == 110);

namespace detail {
inline ::sockaddr_un empty_record() {
    ::sockaddr_un a;
    __builtin_memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    return a;
}
inline ::zel::io::Error simple(const ::zel::io::error::SimpleMessage& m) {
    return ::zel::io::Error::from_simple_message(&m);
}
}  // namespace detail

// A record and its length, as bind, connect and sendto take them.
struct SockaddrUn {
    ::sockaddr_un addr;
    u32 len;
};

// The record of a path: a 0 byte anywhere, or 108 bytes and more, is an
// error (never a shortened path). The terminating 0 counts in the length;
// the empty path is the unnamed address (length 2). An abstract name
// cannot be made here, its first byte being 0.
inline IoResult<SockaddrUn> sockaddr_un(Bytes path) {
    SockaddrUn r{detail::empty_record(), SUN_PATH_OFFSET};
    if (path.len != 0 && __builtin_memchr(path.ptr, 0, path.len) != nullptr)
        return IoResult<SockaddrUn>::err(detail::simple(::zel::io::error::consts::SUN_PATH_NUL));
    if (path.len >= SUN_PATH_LEN)
        return IoResult<SockaddrUn>::err(detail::simple(::zel::io::error::consts::SUN_PATH_TOO_LONG));
    if (path.len != 0) {
        __builtin_memcpy(r.addr.sun_path, path.ptr, path.len);
        r.len = SUN_PATH_OFFSET + static_cast<u32>(path.len) + 1;
    }
    return IoResult<SockaddrUn>::ok(r);
}

enum class AddressKind : u8 { Unnamed, Pathname, Abstract };

// The address of a Unix-domain socket: its length is always between 2 and
// 110.
class SocketAddr {
public:
    // What the kernel reported: a length of 0 (the sender of a datagram
    // from an unbound socket) is the unnamed address, whatever the family
    // says; another family is an error; a length above the record is cut
    // to it.
    static IoResult<SocketAddr> from_parts(const ::sockaddr_un& addr, u32 len) {
        if (len == 0) {
            len = SUN_PATH_OFFSET;
        } else if (addr.sun_family != AF_UNIX) {
            return IoResult<SocketAddr>::err(detail::simple(::zel::io::error::consts::NOT_UNIX_SOCKET));
        } else if (len > SOCKADDR_UN_LEN) {
            len = SOCKADDR_UN_LEN;
        }
        return IoResult<SocketAddr>::ok(SocketAddr(addr, len));
    }
    // The address of a path (sockaddr_un's rules).
    static IoResult<SocketAddr> from_pathname(::zel::path::Path p) {
        IoResult<SockaddrUn> r = sockaddr_un(p.as_bytes());
        if (r.is_err()) return IoResult<SocketAddr>::err(std::move(r.error()));
        return IoResult<SocketAddr>::ok(SocketAddr(r.value().addr, r.value().len));
    }
    // The Linux extension: an abstract name, any bytes, below 108 of them
    // (the leading 0 takes the first byte of the path area).
    static IoResult<SocketAddr> from_abstract_name(Bytes name) {
        if (name.len >= SUN_PATH_LEN)
            return IoResult<SocketAddr>::err(detail::simple(::zel::io::error::consts::ABSTRACT_NAME_TOO_LONG));
        ::sockaddr_un a = detail::empty_record();
        if (name.len != 0) __builtin_memcpy(a.sun_path + 1, name.ptr, name.len);
        return IoResult<SocketAddr>::ok(SocketAddr(a, SUN_PATH_OFFSET + 1 + static_cast<u32>(name.len)));
    }

    AddressKind kind() const {
        if (path_len() == 0) return AddressKind::Unnamed;
        if (addr_.sun_path[0] != 0) return AddressKind::Pathname;
        return AddressKind::Abstract;
    }
    bool is_unnamed() const { return kind() == AddressKind::Unnamed; }
    // The path bytes up to the first 0 within the length, or all of them.
    Option<::zel::path::Path> as_pathname() const {
        if (kind() != AddressKind::Pathname) return None;
        Bytes b = path_bytes();
        const void* nul = __builtin_memchr(b.ptr, 0, b.len);
        if (nul != nullptr) b.len = static_cast<usize>(static_cast<const u8*>(nul) - b.ptr);
        return ::zel::path::Path(b);
    }
    // The Linux extension: the name after the leading 0.
    Option<Bytes> as_abstract_name() const {
        if (kind() != AddressKind::Abstract) return None;
        Bytes b = path_bytes();
        return Bytes(b.ptr + 1, b.len - 1);
    }

    // The record and its length, to hand to the kernel.
    const ::sockaddr_un& as_record() const { return addr_; }
    u32 len() const { return len_; }
    SockaddrUn as_sockaddr_un() const { return SockaddrUn{addr_, len_}; }

    // Same length and the same meaningful bytes.
    bool operator==(const SocketAddr& o) const {
        return len_ == o.len_ && addr_.sun_family == o.addr_.sun_family &&
               __builtin_memcmp(addr_.sun_path, o.addr_.sun_path, path_len()) == 0;
    }

private:
    SocketAddr(const ::sockaddr_un& a, u32 len) : addr_(a), len_(len) {}
    usize path_len() const { return len_ - SUN_PATH_OFFSET; }
    Bytes path_bytes() const { return Bytes(reinterpret_cast<const u8*>(addr_.sun_path), path_len()); }

    ::sockaddr_un addr_;
    u32 len_;
};
static_assert(sizeof(SocketAddr) == 116);

// "(unnamed)", the path's Debug form and " (pathname)", or the name's
// byte-string Debug form and " (abstract)".
ZEL_API ::zel::fmt::Result debug_socket_addr(const SocketAddr* a, ::zel::fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2os4unix3net4addr82_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..os..unix..net..addr..SocketAddr$GT$"
    "3fmtE");

}  // namespace zel::os::unix_::net::addr

namespace zel::fmt {
template <> struct Debug<os::unix_::net::addr::SocketAddr> {
    static constexpr auto fn = &os::unix_::net::addr::debug_socket_addr;
};
}  // namespace zel::fmt
