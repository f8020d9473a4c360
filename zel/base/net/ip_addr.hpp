// IP addresses: the values, their constructors, accessors, comparisons and
// classification (inline code compiled into every user), and the parse
// error AddrParseError. Parsing (the parse_ascii members) is in parser.cpp,
// the text forms are the exported Display functions below.
//
// Layouts are fixed (programs build these values):
//   Ipv4Addr  4 octets in network order, alignment 1
//   Ipv6Addr  16 octets in network order, alignment 1
//   IpAddr    the address (union of both, 16 bytes), then the tag byte
//             (0: V4, 1: V6) at offset 16; 17 bytes, alignment 1
#pragma once

#include <array>
#include <compare>

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::net::parser {

// The kind of address that was expected; the values are fixed.
enum class AddrKind : u8 { Ip = 0, Ipv4 = 1, Ipv6 = 2, Socket = 3, SocketV4 = 4, SocketV6 = 5 };

// One byte. Every malformed input gives the requested type's kind, never a
// more specific one.
struct AddrParseError {
    AddrKind kind;

    constexpr bool operator==(const AddrParseError&) const = default;
    // "invalid IP address syntax" and its five relatives.
    constexpr Str description() const {
        switch (kind) {
            case AddrKind::Ip: return "invalid IP address syntax";
            case AddrKind::Ipv4: return "invalid IPv4 address syntax";
            case AddrKind::Ipv6: return "invalid IPv6 address syntax";
            case AddrKind::Socket: return "invalid socket address syntax";
            case AddrKind::SocketV4: return "invalid IPv4 socket address syntax";
            case AddrKind::SocketV6: return "invalid IPv6 socket address syntax";
        }
        return "invalid IP address syntax";
    }
    // The kind's name, for the Debug form AddrParseError(Ipv4).
    constexpr Str kind_name() const {
        switch (kind) {
            case AddrKind::Ip: return "Ip";
            case AddrKind::Ipv4: return "Ipv4";
            case AddrKind::Ipv6: return "Ipv6";
            case AddrKind::Socket: return "Socket";
            case AddrKind::SocketV4: return "SocketV4";
            case AddrKind::SocketV6: return "SocketV6";
        }
        return "Ip";
    }
};
static_assert(sizeof(AddrParseError) == 1);

// The description under width, fill, alignment and precision.
ZEL_API fmt::Result display_addr_parse_error(const AddrParseError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3net6parser80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..parser..AddrParseError$GT$3fmtE");

inline fmt::Result debug_addr_parse_error(const AddrParseError* e, fmt::Formatter* f) {
    if (is_err(f->write_str("AddrParseError("))) return fmt::ERR;
    if (is_err(f->write_str(e->kind_name()))) return fmt::ERR;
    return f->write_str(")");
}

}  // namespace zel::net::parser

namespace zel::net {
using parser::AddrParseError;
}  // namespace zel::net

namespace zel::fmt {
template <> struct Display<net::AddrParseError> {
    static constexpr auto fn = &net::parser::display_addr_parse_error;
};
template <> struct Debug<net::AddrParseError> {
    static constexpr auto fn = &net::parser::debug_addr_parse_error;
};
}  // namespace zel::fmt

namespace zel::net::ip_addr {

// The scope of an IPv6 multicast address (its fourth nibble); the values
// are the scope field's.
enum class Ipv6MulticastScope : u8 {
    InterfaceLocal = 1,
    LinkLocal = 2,
    RealmLocal = 3,
    AdminLocal = 4,
    SiteLocal = 5,
    OrganizationLocal = 8,
    Global = 14,
};

struct Ipv6Addr;
struct IpAddr;

struct Ipv4Addr {
    u8 octets_[4];  // network order; use octets()

    constexpr Ipv4Addr() : octets_{} {}
    constexpr Ipv4Addr(u8 a, u8 b, u8 c, u8 d) : octets_{a, b, c, d} {}
    static constexpr Ipv4Addr new_(u8 a, u8 b, u8 c, u8 d) { return Ipv4Addr(a, b, c, d); }
    static constexpr Ipv4Addr from_octets(const u8 (&o)[4]) { return Ipv4Addr(o[0], o[1], o[2], o[3]); }
    // The address as a host-order number: the first octet is the top byte.
    static constexpr Ipv4Addr from_bits(u32 bits) {
        return Ipv4Addr(static_cast<u8>(bits >> 24), static_cast<u8>(bits >> 16), static_cast<u8>(bits >> 8),
                        static_cast<u8>(bits));
    }
    constexpr u32 to_bits() const {
        return (u32{octets_[0]} << 24) | (u32{octets_[1]} << 16) | (u32{octets_[2]} << 8) | u32{octets_[3]};
    }
    constexpr std::array<u8, 4> octets() const { return {octets_[0], octets_[1], octets_[2], octets_[3]}; }

    static constexpr Ipv4Addr LOCALHOST() { return Ipv4Addr(127, 0, 0, 1); }
    static constexpr Ipv4Addr UNSPECIFIED() { return Ipv4Addr(0, 0, 0, 0); }
    static constexpr Ipv4Addr BROADCAST() { return Ipv4Addr(255, 255, 255, 255); }

    // Classification, each by its block of the IANA special-purpose
    // address registry (RFC 6890 and its updates) or the RFC named.
    constexpr bool is_unspecified() const { return to_bits() == 0; }
    constexpr bool is_loopback() const { return octets_[0] == 127; }  // 127.0.0.0/8
    constexpr bool is_private() const {                               // RFC 1918
        return octets_[0] == 10 || (octets_[0] == 172 && (octets_[1] & 0xf0) == 16) ||
               (octets_[0] == 192 && octets_[1] == 168);
    }
    constexpr bool is_link_local() const { return octets_[0] == 169 && octets_[1] == 254; }            // 169.254.0.0/16
    constexpr bool is_shared() const { return octets_[0] == 100 && (octets_[1] & 0xc0) == 64; }        // 100.64.0.0/10
    constexpr bool is_benchmarking() const { return octets_[0] == 198 && (octets_[1] & 0xfe) == 18; }  // 198.18/15
    // 240.0.0.0/4 without the broadcast address, which has its own entry.
    constexpr bool is_reserved() const { return (octets_[0] & 0xf0) == 240 && !is_broadcast(); }
    constexpr bool is_multicast() const { return (octets_[0] & 0xf0) == 224; }  // 224.0.0.0/4
    constexpr bool is_broadcast() const { return to_bits() == 0xffffffffu; }
    constexpr bool is_documentation() const {  // TEST-NET-1, -2, -3
        u32 b = to_bits() >> 8;
        return b == 0xc00002 || b == 0xc63364 || b == 0xcb0071;
    }
    // 192.0.0.0/24, the IETF protocol assignments.
    constexpr bool is_ietf_protocol_assignment() const {
        return octets_[0] == 192 && octets_[1] == 0 && octets_[2] == 0;
    }
    // Globally reachable: in no block that the registry marks as not
    // globally reachable, or as not applicable (the deprecated 6to4 relay
    // anycast 192.88.99.0/24). 192.0.0.9 (PCP anycast) and 192.0.0.10
    // (TURN anycast) are the exceptions inside 192.0.0.0/24.
    constexpr bool is_global() const {
        if (is_ietf_protocol_assignment()) return octets_[3] == 9 || octets_[3] == 10;
        return !(octets_[0] == 0  // "this network", 0.0.0.0/8
                 || (octets_[0] == 192 && octets_[1] == 88 && octets_[2] == 99) || is_private() || is_shared() ||
                 is_loopback() || is_link_local() || is_documentation() || is_benchmarking() || is_reserved() ||
                 is_broadcast());
    }

    // ::a.b.c.d (the deprecated compatible form) and ::ffff:a.b.c.d.
    constexpr Ipv6Addr to_ipv6_compatible() const;
    constexpr Ipv6Addr to_ipv6_mapped() const;

    // Octet by octet, in place.
    constexpr Ipv4Addr& operator&=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) octets_[i] &= o.octets_[i];
        return *this;
    }
    constexpr Ipv4Addr& operator|=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) octets_[i] |= o.octets_[i];
        return *this;
    }
    constexpr Ipv4Addr operator&(const Ipv4Addr& o) const { return Ipv4Addr(*this) &= o; }
    constexpr Ipv4Addr operator|(const Ipv4Addr& o) const { return Ipv4Addr(*this) |= o; }
    constexpr Ipv4Addr operator~() const { return from_bits(~to_bits()); }

    constexpr bool operator==(const Ipv4Addr&) const = default;
    constexpr std::strong_ordering operator<=>(const Ipv4Addr&) const = default;

    // "a.b.c.d" exactly, at most 15 bytes (parser.cpp).
    ZEL_API static Result<Ipv4Addr, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net7ip_addr8Ipv4Addr11parse_asciiE");
    static Result<Ipv4Addr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(Ipv4Addr) == 4 && alignof(Ipv4Addr) == 1);

struct Ipv6Addr {
    u8 octets_[16];  // network order; use octets() or segments()

    constexpr Ipv6Addr() : octets_{} {}
    // Eight 16-bit groups, the first the most significant.
    constexpr Ipv6Addr(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) : octets_{} {
        const u16 s[8] = {a, b, c, d, e, f, g, h};
        for (usize i = 0; i < 8; ++i) {
            octets_[2 * i] = static_cast<u8>(s[i] >> 8);
            octets_[2 * i + 1] = static_cast<u8>(s[i]);
        }
    }
    static constexpr Ipv6Addr new_(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) {
        return Ipv6Addr(a, b, c, d, e, f, g, h);
    }
    static constexpr Ipv6Addr from_octets(const u8 (&o)[16]) {
        Ipv6Addr r;
        for (usize i = 0; i < 16; ++i) r.octets_[i] = o[i];
        return r;
    }
    static constexpr Ipv6Addr from_segments(const u16 (&s)[8]) {
        return Ipv6Addr(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    }
    // The address as a host-order number: octet 0 is the top byte.
    static constexpr Ipv6Addr from_bits(u128 bits) {
        Ipv6Addr r;
        for (usize i = 0; i < 16; ++i) r.octets_[i] = static_cast<u8>(bits >> (8 * (15 - i)));
        return r;
    }
    constexpr u128 to_bits() const {
        u128 v = 0;
        for (usize i = 0; i < 16; ++i) v = (v << 8) | octets_[i];
        return v;
    }
    constexpr std::array<u8, 16> octets() const {
        std::array<u8, 16> o{};
        for (usize i = 0; i < 16; ++i) o[i] = octets_[i];
        return o;
    }
    constexpr u16 segment(usize i) const {
        return static_cast<u16>((u16{octets_[2 * i]} << 8) | u16{octets_[2 * i + 1]});
    }
    constexpr std::array<u16, 8> segments() const {
        std::array<u16, 8> s{};
        for (usize i = 0; i < 8; ++i) s[i] = segment(i);
        return s;
    }

    static constexpr Ipv6Addr LOCALHOST() { return Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1); }
    static constexpr Ipv6Addr UNSPECIFIED() { return Ipv6Addr(); }

    // Classification by the IANA IPv6 special-purpose address registry
    // (RFC 6890 and its updates) and the addressing architecture (RFC 4291).
    constexpr bool is_unspecified() const { return to_bits() == 0; }
    constexpr bool is_loopback() const { return to_bits() == 1; }
    constexpr bool is_multicast() const { return octets_[0] == 0xff; }  // ff00::/8
    constexpr bool is_unicast() const { return !is_multicast(); }
    constexpr bool is_unique_local() const { return (octets_[0] & 0xfe) == 0xfc; }  // fc00::/7
    constexpr bool is_unicast_link_local() const {                                  // fe80::/10
        return octets_[0] == 0xfe && (octets_[1] & 0xc0) == 0x80;
    }
    // fec0::/10, deprecated by RFC 3879 but still recognised.
    constexpr bool is_unicast_site_local() const { return octets_[0] == 0xfe && (octets_[1] & 0xc0) == 0xc0; }
    // 2001:db8::/32 (RFC 3849) and 3fff::/20 (RFC 9637).
    constexpr bool is_documentation() const {
        return (segment(0) == 0x2001 && segment(1) == 0xdb8) || (segment(0) == 0x3fff && segment(1) < 0x1000);
    }
    constexpr bool is_benchmarking() const {  // 2001:2::/48
        return segment(0) == 0x2001 && segment(1) == 2 && segment(2) == 0;
    }
    constexpr bool is_ipv4_mapped() const {  // ::ffff:0:0/96
        for (usize i = 0; i < 10; ++i)
            if (octets_[i] != 0) return false;
        return octets_[10] == 0xff && octets_[11] == 0xff;
    }
    // Globally reachable: in no block that the registry marks as not
    // globally reachable, or as not applicable (6to4, 2002::/16).
    // Inside 2001::/23 the registry makes some blocks reachable again.
    constexpr bool is_global() const {
        u16 s0 = segment(0), s1 = segment(1), s2 = segment(2), s3 = segment(3);
        if (is_unspecified() || is_loopback() || is_ipv4_mapped()) return false;
        if (s0 == 0x64 && s1 == 0xff9b && s2 == 1) return false;                      // 64:ff9b:1::/48
        if (s0 == 0x100 && s1 == 0 && s2 == 0 && (s3 == 0 || s3 == 1)) return false;  // 100::/64, 100:0:0:1::/64
        if (s0 == 0x2001 && s1 < 0x200) {                                             // 2001::/23
            u128 b = to_bits();
            constexpr u128 anycast = u128{0x20010001} << 96;
            if (b == (anycast | 1) || b == (anycast | 2) || b == (anycast | 3)) return true;  // PCP, TURN, DNS-SD SRP
            if (s1 == 3) return true;                                                         // AMT, 2001:3::/32
            if (s1 == 4 && s2 == 0x112) return true;    // AS112-v6, 2001:4:112::/48
            if (s1 >= 0x20 && s1 <= 0x3f) return true;  // ORCHIDv2, DETs
            return false;
        }
        if (s0 == 0x2002) return false;  // 6to4
        if (s0 == 0x5f00) return false;  // SRv6 SIDs, 5f00::/16
        return !(is_documentation() || is_unique_local() || is_unicast_link_local());
    }
    constexpr bool is_unicast_global() const {
        return is_unicast() && !is_loopback() && !is_unicast_link_local() && !is_unique_local() && !is_unspecified() &&
               !is_documentation() && !is_benchmarking();
    }
    constexpr Option<Ipv6MulticastScope> multicast_scope() const {
        if (!is_multicast()) return None;
        switch (octets_[1] & 0x0f) {
            case 1: return Ipv6MulticastScope::InterfaceLocal;
            case 2: return Ipv6MulticastScope::LinkLocal;
            case 3: return Ipv6MulticastScope::RealmLocal;
            case 4: return Ipv6MulticastScope::AdminLocal;
            case 5: return Ipv6MulticastScope::SiteLocal;
            case 8: return Ipv6MulticastScope::OrganizationLocal;
            case 14: return Ipv6MulticastScope::Global;
            default: return None;
        }
    }

    // The IPv4 address of an IPv4-mapped address (::ffff:a.b.c.d).
    constexpr Option<Ipv4Addr> to_ipv4_mapped() const {
        if (!is_ipv4_mapped()) return None;
        return Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]);
    }
    // Also the compatible form ::a.b.c.d (so :: gives 0.0.0.0 and ::1
    // gives 0.0.0.1).
    constexpr Option<Ipv4Addr> to_ipv4() const {
        for (usize i = 0; i < 10; ++i)
            if (octets_[i] != 0) return None;
        if ((octets_[10] == 0 && octets_[11] == 0) || (octets_[10] == 0xff && octets_[11] == 0xff))
            return Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]);
        return None;
    }

    // The IPv4 address of an IPv4-mapped address, otherwise this one.
    constexpr IpAddr to_canonical() const;

    constexpr Ipv6Addr& operator&=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) octets_[i] &= o.octets_[i];
        return *this;
    }
    constexpr Ipv6Addr& operator|=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) octets_[i] |= o.octets_[i];
        return *this;
    }
    constexpr Ipv6Addr operator&(const Ipv6Addr& o) const { return Ipv6Addr(*this) &= o; }
    constexpr Ipv6Addr operator|(const Ipv6Addr& o) const { return Ipv6Addr(*this) |= o; }
    constexpr Ipv6Addr operator~() const { return from_bits(~to_bits()); }

    constexpr bool operator==(const Ipv6Addr&) const = default;
    constexpr std::strong_ordering operator<=>(const Ipv6Addr&) const = default;

    ZEL_API static Result<Ipv6Addr, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net7ip_addr8Ipv6Addr11parse_asciiE");
    static Result<Ipv6Addr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(Ipv6Addr) == 16 && alignof(Ipv6Addr) == 1);

constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
    Ipv6Addr r;
    for (usize i = 0; i < 4; ++i) r.octets_[12 + i] = octets_[i];
    return r;
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
    Ipv6Addr r = to_ipv6_compatible();
    r.octets_[10] = r.octets_[11] = 0xff;
    return r;
}

enum class IpAddrTag : u8 { V4 = 0, V6 = 1 };

struct IpAddr {
    union {
        Ipv4Addr v4_;
        Ipv6Addr v6_;
    };
    IpAddrTag tag_;

    // The constructors clear the bytes the IPv4 variant does not use.
    constexpr IpAddr(Ipv4Addr a) : v6_(), tag_(IpAddrTag::V4) { v4_ = a; }
    constexpr IpAddr(Ipv6Addr a) : v6_(a), tag_(IpAddrTag::V6) {}
    static constexpr IpAddr V4(Ipv4Addr a) { return IpAddr(a); }
    static constexpr IpAddr V6(Ipv6Addr a) { return IpAddr(a); }

    constexpr bool is_ipv4() const { return tag_ == IpAddrTag::V4; }
    constexpr bool is_ipv6() const { return tag_ == IpAddrTag::V6; }
    constexpr Option<Ipv4Addr> as_v4() const { return is_ipv4() ? Option<Ipv4Addr>(v4_) : None; }
    constexpr Option<Ipv6Addr> as_v6() const { return is_ipv6() ? Option<Ipv6Addr>(v6_) : None; }
    // For callers that have tested the family.
    constexpr const Ipv4Addr& v4_unchecked() const { return v4_; }
    constexpr const Ipv6Addr& v6_unchecked() const { return v6_; }

    constexpr bool is_unspecified() const { return is_ipv4() ? v4_.is_unspecified() : v6_.is_unspecified(); }
    constexpr bool is_loopback() const { return is_ipv4() ? v4_.is_loopback() : v6_.is_loopback(); }
    constexpr bool is_global() const { return is_ipv4() ? v4_.is_global() : v6_.is_global(); }
    constexpr bool is_multicast() const { return is_ipv4() ? v4_.is_multicast() : v6_.is_multicast(); }
    constexpr bool is_documentation() const { return is_ipv4() ? v4_.is_documentation() : v6_.is_documentation(); }
    constexpr bool is_benchmarking() const { return is_ipv4() ? v4_.is_benchmarking() : v6_.is_benchmarking(); }
    // An IPv4-mapped IPv6 address becomes the IPv4 address it carries.
    constexpr IpAddr to_canonical() const {
        if (is_ipv6()) {
            Option<Ipv4Addr> m = v6_.to_ipv4_mapped();
            if (m.is_some()) return IpAddr(m.value_unchecked());
        }
        return *this;
    }

    // Every IPv4 address orders before every IPv6 address.
    constexpr bool operator==(const IpAddr& o) const {
        if (tag_ != o.tag_) return false;
        return is_ipv4() ? v4_ == o.v4_ : v6_ == o.v6_;
    }
    constexpr std::strong_ordering operator<=>(const IpAddr& o) const {
        if (tag_ != o.tag_) return tag_ <=> o.tag_;
        return is_ipv4() ? v4_ <=> o.v4_ : v6_ <=> o.v6_;
    }
    // An IPv4 address against the IPv4 one of an IpAddr, and so on; across
    // families never equal.
    constexpr bool operator==(const Ipv4Addr& o) const { return is_ipv4() && v4_ == o; }
    constexpr bool operator==(const Ipv6Addr& o) const { return is_ipv6() && v6_ == o; }

    ZEL_API static Result<IpAddr, parser::AddrParseError> parse_ascii(Bytes b)
        ZEL_LINK("_ZN3zel3net7ip_addr6IpAddr11parse_asciiE");
    static Result<IpAddr, parser::AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }
};
static_assert(sizeof(IpAddr) == 17 && alignof(IpAddr) == 1);

constexpr IpAddr Ipv6Addr::to_canonical() const { return IpAddr(*this).to_canonical(); }
static_assert(__builtin_offsetof(IpAddr, v4_) == 0 && __builtin_offsetof(IpAddr, v6_) == 0 &&
              __builtin_offsetof(IpAddr, tag_) == 16);
static_assert(std::is_trivially_copyable_v<Ipv4Addr> && std::is_trivially_copyable_v<Ipv6Addr> &&
              std::is_trivially_copyable_v<IpAddr>);

// The text forms (the Debug forms are the same): dotted decimal; RFC 5952
// with IPv4-mapped addresses in mixed notation; the variant's.
ZEL_API fmt::Result display_ipv4_addr(const Ipv4Addr* a, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3net7ip_addr75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..ip_addr..Ipv4Addr$GT$3fmtE");
ZEL_API fmt::Result display_ipv6_addr(const Ipv6Addr* a, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3net7ip_addr75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..ip_addr..Ipv6Addr$GT$3fmtE");
ZEL_API fmt::Result display_ip_addr(const IpAddr* a, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3net7ip_addr73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..net..ip_addr..IpAddr$GT$3fmtE");

}  // namespace zel::net::ip_addr

namespace zel::net {
using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
using ip_addr::Ipv6MulticastScope;
}  // namespace zel::net

namespace zel::fmt {
template <> struct Display<net::Ipv4Addr> {
    static constexpr auto fn = &net::ip_addr::display_ipv4_addr;
};
template <> struct Debug<net::Ipv4Addr> {
    static constexpr auto fn = &net::ip_addr::display_ipv4_addr;
};
template <> struct Display<net::Ipv6Addr> {
    static constexpr auto fn = &net::ip_addr::display_ipv6_addr;
};
template <> struct Debug<net::Ipv6Addr> {
    static constexpr auto fn = &net::ip_addr::display_ipv6_addr;
};
template <> struct Display<net::IpAddr> {
    static constexpr auto fn = &net::ip_addr::display_ip_addr;
};
template <> struct Debug<net::IpAddr> {
    static constexpr auto fn = &net::ip_addr::display_ip_addr;
};
}  // namespace zel::fmt
