/*
 * Turns addresses into text in a stack array sized for the longest form, then passes text and
 * length to render::finish along with the formatter.
 */
#include "zel/base/net/ip_addr.hpp"

#include "zel/base/net/render.hpp"

namespace zel::net::ip_addr {

using display_buffer::IPV4_CAPACITY;
using display_buffer::IPV6_CAPACITY;

fmt::Result display_ipv4_addr(const Ipv4Addr* a, fmt::Formatter* f) {
    u8 text[IPV4_CAPACITY];
    usize len = static_cast<usize>(render::put_ipv4(text, a->octets_) - text);
    return render::finish<IPV4_CAPACITY>(f, text, len);
}

fmt::Result display_ipv6_addr(const Ipv6Addr* a, fmt::Formatter* f) {
    u8 text[IPV6_CAPACITY];
    usize len = static_cast<usize>(render::put_ipv6(text, *a) - text);
    return render::finish<IPV6_CAPACITY>(f, text, len);
}

fmt::Result display_ip_addr(const IpAddr* a, fmt::Formatter* f) {
    // The tag decides which union member may be read.
    return a->is_ipv4() ? display_ipv4_addr(&a->v4_, f) : display_ipv6_addr(&a->v6_, f);
}

}  // namespace zel::net::ip_addr
