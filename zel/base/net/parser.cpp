#include "zel/base/net/parser.hpp"

namespace zel::net::parser {

namespace {

// A cursor over the input. Every read_* is atomic: when it fails the
// cursor is back where the read started, so the caller can try another
// form from the same place.
struct Parser {
    const u8* pos;
    const u8* end;

    bool at_end() const { return pos == end; }

    bool read_given_char(u8 c) {
        if (pos != end && *pos == c) {
            ++pos;
            return true;
        }
        return false;
    }

    // An IPv4 octet: one to three decimal digits, no leading zero before
    // another digit, at most 255. A fourth digit fails the octet. Unrolled:
    // it is most of the time of an IPv4 parse.
    bool read_octet(u8* out) {
        const u8* p = pos;
        if (p == end) return false;
        u32 v = static_cast<u8>(*p - '0');
        if (v > 9) return false;
        ++p;
        if (p != end && static_cast<u8>(*p - '0') <= 9) {
            if (v == 0) return false;
            v = v * 10 + static_cast<u8>(*p - '0');
            ++p;
            if (p != end && static_cast<u8>(*p - '0') <= 9) {
                v = v * 10 + static_cast<u8>(*p - '0');
                ++p;
                if (v > 255 || (p != end && static_cast<u8>(*p - '0') <= 9)) return false;
            }
        }
        pos = p;
        *out = static_cast<u8>(v);
        return true;
    }

    // An IPv6 group: one to four hexadecimal digits, leading zeros
    // allowed; a fifth digit fails the group.
    bool read_group(u16* out) {
        const u8* start = pos;
        u32 v = 0;
        usize n = 0;
        while (pos != end) {
            u8 c = *pos;
            u32 d;
            if (static_cast<u8>(c - '0') < 10) d = c - '0';
            else if (static_cast<u8>((c | 0x20) - 'a') < 6) d = (c | 0x20) - 'a' + 10;
            else break;
            if (n == 4) {
                pos = start;
                return false;
            }
            v = (v << 4) | d;
            ++pos;
            ++n;
        }
        if (n == 0) {
            pos = start;
            return false;
        }
        *out = static_cast<u16>(v);
        return true;
    }

    // Decimal digits, at least one, leading zeros allowed, with overflow
    // detection in T (a port or a scope id).
    template <typename T> bool read_decimal(T* out) {
        const u8* start = pos;
        T v = 0;
        usize n = 0;
        while (pos != end && static_cast<u8>(*pos - '0') < 10) {
            if (__builtin_mul_overflow(v, T{10}, &v) || __builtin_add_overflow(v, static_cast<T>(*pos - '0'), &v)) {
                pos = start;
                return false;
            }
            ++pos;
            ++n;
        }
        if (n == 0) {
            pos = start;
            return false;
        }
        *out = v;
        return true;
    }

    bool read_ipv4(Ipv4Addr* out) {
        const u8* start = pos;
        u8 o[4];
        if (read_octet(&o[0]) && read_given_char('.') && read_octet(&o[1]) && read_given_char('.') &&
            read_octet(&o[2]) && read_given_char('.') && read_octet(&o[3])) {
            *out = Ipv4Addr(o[0], o[1], o[2], o[3]);
            return true;
        }
        pos = start;
        return false;
    }

    // ':'-separated groups into at most `limit` slots. While two slots are
    // left, an embedded IPv4 address is tried first; it fills two slots and
    // ends the run. Returns the number of slots filled; *ipv4 tells whether
    // the run ended with an IPv4 address. A separator whose group fails is
    // left unread.
    usize read_groups(u16* groups, usize limit, bool* ipv4) {
        *ipv4 = false;
        for (usize i = 0; i < limit; ++i) {
            const u8* start = pos;
            if (i < limit - 1) {
                Ipv4Addr a;
                if ((i == 0 || read_given_char(':')) && read_ipv4(&a)) {
                    groups[i] = static_cast<u16>((a.octets_[0] << 8) | a.octets_[1]);
                    groups[i + 1] = static_cast<u16>((a.octets_[2] << 8) | a.octets_[3]);
                    *ipv4 = true;
                    return i + 2;
                }
                pos = start;
            }
            u16 g;
            if ((i == 0 || read_given_char(':')) && read_group(&g)) {
                groups[i] = g;
                continue;
            }
            pos = start;
            return i;
        }
        return limit;
    }

    bool read_ipv6(Ipv6Addr* out) {
        const u8* start = pos;
        u16 head[8];
        bool ipv4;
        usize head_size = read_groups(head, 8, &ipv4);
        if (head_size == 8) {
            *out = Ipv6Addr::from_segments(head);
            return true;
        }
        // An IPv4 part ends an address; "::" may not follow it.
        if (ipv4 || !read_given_char(':') || !read_given_char(':')) {
            pos = start;
            return false;
        }
        // "::" stands for at least one zero group.
        u16 tail[7];
        usize tail_size = read_groups(tail, 7 - head_size, &ipv4);
        u16 groups[8] = {};
        for (usize i = 0; i < head_size; ++i) groups[i] = head[i];
        for (usize i = 0; i < tail_size; ++i) groups[8 - tail_size + i] = tail[i];
        *out = Ipv6Addr::from_segments(groups);
        return true;
    }

    // The V4 reader, else the V6 one, into the either-family value T.
    template <typename T, typename V4, typename V6>
    bool read_either(T* out, bool (Parser::*read_v4)(V4*), bool (Parser::*read_v6)(V6*)) {
        V4 a4;
        if ((this->*read_v4)(&a4)) {
            *out = T(a4);
            return true;
        }
        V6 a6;
        if ((this->*read_v6)(&a6)) {
            *out = T(a6);
            return true;
        }
        return false;
    }

    bool read_ip(IpAddr* out) { return read_either(out, &Parser::read_ipv4, &Parser::read_ipv6); }

    bool read_socket_v4(SocketAddrV4* out) {
        const u8* start = pos;
        Ipv4Addr ip;
        u16 port;
        if (read_ipv4(&ip) && read_given_char(':') && read_decimal(&port)) {
            *out = SocketAddrV4(ip, port);
            return true;
        }
        pos = start;
        return false;
    }

    bool read_socket_v6(SocketAddrV6* out) {
        const u8* start = pos;
        Ipv6Addr ip;
        u32 scope = 0;
        u16 port;
        if (read_given_char('[') && read_ipv6(&ip)) {
            // A '%' without a valid scope id is left unread, so the ']'
            // check below fails the whole address.
            const u8* at_scope = pos;
            if (read_given_char('%') && !read_decimal(&scope)) pos = at_scope;
            if (read_given_char(']') && read_given_char(':') && read_decimal(&port)) {
                *out = SocketAddrV6(ip, port, 0, scope);
                return true;
            }
        }
        pos = start;
        return false;
    }

    bool read_socket(SocketAddr* out) { return read_either(out, &Parser::read_socket_v4, &Parser::read_socket_v6); }
};

// The whole input through one reader, or the error of the requested kind.
template <typename T, AddrKind K, bool (Parser::*read)(T*)> Result<T, AddrParseError> parse_all(Bytes b, T init) {
    Parser p{b.ptr, b.ptr + b.len};
    T v = init;
    if ((p.*read)(&v) && p.at_end()) return Result<T, AddrParseError>::ok(v);
    return Result<T, AddrParseError>::err(AddrParseError{K});
}

}  // namespace

fmt::Result display_addr_parse_error(const AddrParseError* e, fmt::Formatter* f) { return f->pad(e->description()); }

}  // namespace zel::net::parser

namespace zel::net::ip_addr {

using parser::AddrKind;
using parser::AddrParseError;
using parser::Parser;

Result<Ipv4Addr, AddrParseError> Ipv4Addr::parse_ascii(Bytes b) {
    // The longest form, 255.255.255.255, is 15 bytes: anything longer is
    // refused before a digit is read.
    if (b.len > 15) return Result<Ipv4Addr, AddrParseError>::err(AddrParseError{AddrKind::Ipv4});
    return parser::parse_all<Ipv4Addr, AddrKind::Ipv4, &Parser::read_ipv4>(b, Ipv4Addr());
}

Result<Ipv6Addr, AddrParseError> Ipv6Addr::parse_ascii(Bytes b) {
    return parser::parse_all<Ipv6Addr, AddrKind::Ipv6, &Parser::read_ipv6>(b, Ipv6Addr());
}

Result<IpAddr, AddrParseError> IpAddr::parse_ascii(Bytes b) {
    return parser::parse_all<IpAddr, AddrKind::Ip, &Parser::read_ip>(b, IpAddr(Ipv4Addr()));
}

}  // namespace zel::net::ip_addr

namespace zel::net::socket_addr {

using parser::AddrKind;
using parser::AddrParseError;
using parser::Parser;

Result<SocketAddrV4, AddrParseError> SocketAddrV4::parse_ascii(Bytes b) {
    return parser::parse_all<SocketAddrV4, AddrKind::SocketV4, &Parser::read_socket_v4>(b, SocketAddrV4());
}

Result<SocketAddrV6, AddrParseError> SocketAddrV6::parse_ascii(Bytes b) {
    return parser::parse_all<SocketAddrV6, AddrKind::SocketV6, &Parser::read_socket_v6>(b, SocketAddrV6());
}

Result<SocketAddr, AddrParseError> SocketAddr::parse_ascii(Bytes b) {
    return parser::parse_all<SocketAddr, AddrKind::Socket, &Parser::read_socket>(b, SocketAddr(SocketAddrV4()));
}

}  // namespace zel::net::socket_addr
