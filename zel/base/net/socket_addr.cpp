/*
 * Builds each socket address whole in a stack array, then passes it to render::finish in one
 * piece, so width and precision cover address and port together.
 */
#include "zel/base/net/socket_addr.hpp"

#include "zel/base/net/render.hpp"

namespace zel::net::socket_addr {

using display_buffer::SOCKET_V4_CAPACITY;
using display_buffer::SOCKET_V6_CAPACITY;

fmt::Result display_socket_addr_v4(const SocketAddrV4* a, fmt::Formatter* f) {
    u8 text[SOCKET_V4_CAPACITY];
    u8* p = render::put_ipv4(text, a->ip_.octets_);
    *p++ = ':';
    p = render::put_decimal(p, a->port_);
    return render::finish<SOCKET_V4_CAPACITY>(f, text, static_cast<usize>(p - text));
}

fmt::Result display_socket_addr_v6(const SocketAddrV6* a, fmt::Formatter* f) {
    u8 text[SOCKET_V6_CAPACITY];
    u8* p = text;
    *p++ = '[';
    p = render::put_ipv6(p, a->ip_);
    // Scope id 0 is left out; the parser reads a missing scope as 0, so the scope survives a round
    // trip.
    if (a->scope_id_ != 0) {
        *p++ = '%';
        p = render::put_decimal(p, a->scope_id_);
    }
    *p++ = ']';
    *p++ = ':';
    p = render::put_decimal(p, a->port_);
    return render::finish<SOCKET_V6_CAPACITY>(f, text, static_cast<usize>(p - text));
}

fmt::Result display_socket_addr(const SocketAddr* a, fmt::Formatter* f) {
    return a->is_ipv4() ? display_socket_addr_v4(&a->v4_, f) : display_socket_addr_v6(&a->v6_, f);
}

}  // namespace zel::net::socket_addr
