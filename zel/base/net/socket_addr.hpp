// Socket addresses: an IP address with a port (and, for IPv6, the flow
// label and the scope id). Inline code compiled into every user.
//
// Layouts are fixed (programs build these values); ports, flow labels and
// scope ids are native-endian numbers, not network order:
//   SocketAddrV4  ip at 0, port (u16) at 4; 6 bytes, alignment 2
//   SocketAddrV6  ip at 0, port (u16) at 16, flowinfo (u32) at 20,
//                 scope_id (u32) at 24; 28 bytes, alignment 4
//   SocketAddr    the address (union of both, 28 bytes), then the tag byte
//                 (0: V4, 1: V6) at offset 28; 32 bytes, alignment 4
#pragma once

#include "zel/base/net/ip_addr.hpp"

namespace zel::net::socket_addr {

using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;

struct SocketAddrV4 {
    Ipv4Addr ip_;
    u16 port_;

    constexpr SocketAddrV4() : ip_(), port_(0) {}
    constexpr SocketAddrV4(Ipv4Addr ip, u16 port) : ip_(ip), port_(port) {}
    static constexpr SocketAddrV4 new_(Ipv4Addr ip, u16 port) { return SocketAddrV4(ip, port); }

    constexpr const Ipv4Addr& ip() const { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr void set_ip(Ipv4Addr ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }

    constexpr bool operator==(const SocketAddrV4&) const = default;
    constexpr std::strong_ordering operator<=>(const SocketAddrV4&) const = default;

    // "a.b.c.d:port" exactly (parser.cpp).
    ZEL_API static Result<SocketAddrV4, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net11socket_addr12SocketAddrV411parse_asciiE");
    static Result<SocketAddrV4, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(SocketAddrV4) == 6 && alignof(SocketAddrV4) == 2);
static_assert(__builtin_offsetof(SocketAddrV4, ip_) == 0 && __builtin_offsetof(SocketAddrV4, port_) == 4);

struct SocketAddrV6 {
    Ipv6Addr ip_;
    u16 port_;
    u32 flowinfo_;
    u32 scope_id_;

    constexpr SocketAddrV6() : ip_(), port_(0), flowinfo_(0), scope_id_(0) {}
    constexpr SocketAddrV6(Ipv6Addr ip, u16 port, u32 flowinfo, u32 scope_id)
        : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}
    static constexpr SocketAddrV6 new_(Ipv6Addr ip, u16 port, u32 flowinfo, u32 scope_id) {
        return SocketAddrV6(ip, port, flowinfo, scope_id);
    }

    constexpr const Ipv6Addr& ip() const { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr u32 flowinfo() const { return flowinfo_; }
    constexpr u32 scope_id() const { return scope_id_; }
    constexpr void set_ip(Ipv6Addr ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }
    constexpr void set_flowinfo(u32 v) { flowinfo_ = v; }
    constexpr void set_scope_id(u32 v) { scope_id_ = v; }

    // Field by field in declaration order: address, port, flow label, scope.
    constexpr bool operator==(const SocketAddrV6&) const = default;
    constexpr std::strong_ordering operator<=>(const SocketAddrV6&) const = default;

    // "[v6]:port" or "[v6%scope]:port" exactly; the flow label is 0.
    ZEL_API static Result<SocketAddrV6, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net11socket_addr12SocketAddrV611parse_asciiE");
    static Result<SocketAddrV6, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(SocketAddrV6) == 28 && alignof(SocketAddrV6) == 4);
static_assert(__builtin_offsetof(SocketAddrV6, ip_) == 0 && __builtin_offsetof(SocketAddrV6, port_) == 16 &&
              __builtin_offsetof(SocketAddrV6, flowinfo_) == 20 && __builtin_offsetof(SocketAddrV6, scope_id_) == 24);

enum class SocketAddrTag : u8 { V4 = 0, V6 = 1 };

struct SocketAddr {
    union {
        SocketAddrV4 v4_;
        SocketAddrV6 v6_;
    };
    SocketAddrTag tag_;

    // The constructors clear the bytes the IPv4 variant does not use.
    constexpr SocketAddr(SocketAddrV4 a) : v6_(), tag_(SocketAddrTag::V4) { v4_ = a; }
    constexpr SocketAddr(SocketAddrV6 a) : v6_(a), tag_(SocketAddrTag::V6) {}
    static constexpr SocketAddr V4(SocketAddrV4 a) { return SocketAddr(a); }
    static constexpr SocketAddr V6(SocketAddrV6 a) { return SocketAddr(a); }
    // The IPv6 form gets flow label 0 and scope id 0.
    constexpr SocketAddr(IpAddr ip, u16 port) : v6_(), tag_(SocketAddrTag::V4) {
        if (ip.is_ipv4()) {
            v4_ = SocketAddrV4(ip.v4_unchecked(), port);
        } else {
            v6_ = SocketAddrV6(ip.v6_unchecked(), port, 0, 0);
            tag_ = SocketAddrTag::V6;
        }
    }
    static constexpr SocketAddr new_(IpAddr ip, u16 port) { return SocketAddr(ip, port); }

    constexpr bool is_ipv4() const { return tag_ == SocketAddrTag::V4; }
    constexpr bool is_ipv6() const { return tag_ == SocketAddrTag::V6; }
    constexpr Option<SocketAddrV4> as_v4() const { return is_ipv4() ? Option<SocketAddrV4>(v4_) : None; }
    constexpr Option<SocketAddrV6> as_v6() const { return is_ipv6() ? Option<SocketAddrV6>(v6_) : None; }
    constexpr const SocketAddrV4& v4_unchecked() const { return v4_; }
    constexpr const SocketAddrV6& v6_unchecked() const { return v6_; }

    constexpr IpAddr ip() const { return is_ipv4() ? IpAddr(v4_.ip()) : IpAddr(v6_.ip()); }
    constexpr u16 port() const { return is_ipv4() ? v4_.port() : v6_.port(); }
    constexpr void set_port(u16 port) {
        if (is_ipv4()) v4_.set_port(port);
        else v6_.set_port(port);
    }
    // An address of the other family replaces the whole value (port kept,
    // flow label and scope id 0).
    constexpr void set_ip(IpAddr ip) {
        if (ip.is_ipv4() && is_ipv4()) v4_.set_ip(ip.v4_unchecked());
        else if (ip.is_ipv6() && is_ipv6()) v6_.set_ip(ip.v6_unchecked());
        else *this = SocketAddr(ip, port());
    }

    // Every IPv4 socket address orders before every IPv6 one.
    constexpr bool operator==(const SocketAddr& o) const {
        if (tag_ != o.tag_) return false;
        return is_ipv4() ? v4_ == o.v4_ : v6_ == o.v6_;
    }
    constexpr std::strong_ordering operator<=>(const SocketAddr& o) const {
        if (tag_ != o.tag_) return tag_ <=> o.tag_;
        return is_ipv4() ? v4_ <=> o.v4_ : v6_ <=> o.v6_;
    }

    // SocketAddrV4's form, else SocketAddrV6's (parser.cpp).
    ZEL_API static Result<SocketAddr, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net11socket_addr10SocketAddr11parse_asciiE");
    static Result<SocketAddr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(SocketAddr) == 32 && alignof(SocketAddr) == 4);
static_assert(__builtin_offsetof(SocketAddr, v4_) == 0 && __builtin_offsetof(SocketAddr, v6_) == 0 &&
              __builtin_offsetof(SocketAddr, tag_) == 28);
static_assert(std::is_trivially_copyable_v<SocketAddrV4> && std::is_trivially_copyable_v<SocketAddrV6> &&
              std::is_trivially_copyable_v<SocketAddr>);

// The text forms (the Debug forms are the same): "a.b.c.d:port";
// "[v6]:port", with "%scope" inside the brackets when the scope id is not 0
// (the flow label is never shown); the variant's.
ZEL_API fmt::Result display_socket_addr_v4(const SocketAddrV4* a, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3net11socket_addr83_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..socket_addr..SocketAddrV4$GT$"
    "3fmtE");
ZEL_API fmt::Result display_socket_addr_v6(const SocketAddrV6* a, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3net11socket_addr83_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..socket_addr..SocketAddrV6$GT$"
    "3fmtE");
ZEL_API fmt::Result display_socket_addr(const SocketAddr* a, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3net11socket_addr81_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..socket_addr..SocketAddr$GT$3fmtE");

}  // namespace zel::net::socket_addr

namespace zel::net {
using socket_addr::SocketAddr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;
}  // namespace zel::net

namespace zel::fmt {
template <> struct Display<net::SocketAddrV4> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr_v4;
};
template <> struct Debug<net::SocketAddrV4> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr_v4;
};
template <> struct Display<net::SocketAddrV6> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr_v6;
};
template <> struct Debug<net::SocketAddrV6> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr_v6;
};
template <> struct Display<net::SocketAddr> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr;
};
template <> struct Debug<net::SocketAddr> {
    static constexpr auto fn = &net::socket_addr::display_socket_addr;
};
}  // namespace zel::fmt
