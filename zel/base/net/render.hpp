// The text forms of the addresses, rendered into a byte array of at least
// the type's capacity, and the step every address Display ends with.
// Internal to the library (ip_addr.cpp, socket_addr.cpp).
#pragma once

#include "zel/base/fmt/num_digits.hpp"
#include "zel/base/net/display_buffer.hpp"
#include "zel/base/net/ip_addr.hpp"
#include "zel/base/panicking.hpp"

namespace zel::net::render {

// Decimal without leading zeros; at most 10 digits (a u32).
inline u8* put_decimal(u8* p, u32 v) {
    u8 tmp[10];
    usize i = 10;
    while (v >= 100) {
        i -= 2;
        fmt::num::digits::put_pair(tmp + i, v % 100);
        v /= 100;
    }
    if (v >= 10) {
        i -= 2;
        fmt::num::digits::put_pair(tmp + i, v);
    } else {
        tmp[--i] = static_cast<u8>('0' + v);
    }
    for (; i < 10; ++i) *p++ = tmp[i];
    return p;
}

// An octet: one to three digits.
inline u8* put_octet(u8* p, u32 v) {
    if (v >= 100) {
        *p++ = static_cast<u8>('0' + v / 100);
        fmt::num::digits::put_pair(p, v % 100);
        return p + 2;
    }
    if (v >= 10) {
        fmt::num::digits::put_pair(p, v);
        return p + 2;
    }
    *p++ = static_cast<u8>('0' + v);
    return p;
}

// A group in lower-case hexadecimal without leading zeros (0 is "0").
inline u8* put_group(u8* p, u32 v) {
    int shift = v >= 0x1000 ? 12 : v >= 0x100 ? 8 : v >= 0x10 ? 4 : 0;
    for (; shift >= 0; shift -= 4) *p++ = static_cast<u8>(fmt::num::digits::LOWER_HEX[(v >> shift) & 0xf]);
    return p;
}

inline u8* put_ipv4(u8* p, const u8* o) {
    p = put_octet(p, o[0]);
    *p++ = '.';
    p = put_octet(p, o[1]);
    *p++ = '.';
    p = put_octet(p, o[2]);
    *p++ = '.';
    return put_octet(p, o[3]);
}

// RFC 5952: IPv4-mapped addresses as ::ffff:a.b.c.d; otherwise the first
// of the longest runs of zero groups, if longer than one group, becomes
// "::".
inline u8* put_ipv6(u8* p, const ip_addr::Ipv6Addr& a) {
    if (a.is_ipv4_mapped()) {
        __builtin_memcpy(p, "::ffff:", 7);
        return put_ipv4(p + 7, a.octets_ + 12);
    }
    u32 g[8];
    for (usize i = 0; i < 8; ++i) g[i] = a.segment(i);
    usize best_start = 0, best_len = 0, cur_start = 0, cur_len = 0;
    for (usize i = 0; i < 8; ++i) {
        if (g[i] == 0) {
            if (cur_len == 0) cur_start = i;
            ++cur_len;
            if (cur_len > best_len) {
                best_start = cur_start;
                best_len = cur_len;
            }
        } else {
            cur_len = 0;
        }
    }
    if (best_len > 1) {
        for (usize i = 0; i < best_start; ++i) {
            if (i > 0) *p++ = ':';
            p = put_group(p, g[i]);
        }
        *p++ = ':';
        *p++ = ':';
        for (usize i = best_start + best_len; i < 8; ++i) {
            if (i > best_start + best_len) *p++ = ':';
            p = put_group(p, g[i]);
        }
        return p;
    }
    for (usize i = 0; i < 8; ++i) {
        if (i > 0) *p++ = ':';
        p = put_group(p, g[i]);
    }
    return p;
}

// Without width and precision the text goes straight to the sink in one
// write; otherwise through a DisplayBuffer of the type's capacity to
// Formatter::pad, so that padding and truncation apply to the whole
// address.
template <usize N> inline fmt::Result finish(fmt::Formatter* f, const u8* text, usize len) {
    if (ZEL_LIKELY((f->options.flags & (fmt::flags::WIDTH_SET | fmt::flags::PRECISION_SET)) == 0))
        return f->write_str(Str(text, len));
    display_buffer::DisplayBuffer<N> buf;
    if (is_err(buf.write_str(Str(text, len))))
        panicking::panic("called `Result::unwrap()` on an `Err` value: Error", ZEL_HERE());
    return f->pad(buf.as_str());
}

}  // namespace zel::net::render
