// Address parsing of arbitrary bytes against the C library's inet_pton:
// IPv4 and IPv6 addresses are accepted exactly when inet_pton accepts
// them, with the same octets; IpAddr is either of them; the socket forms
// accept exactly an address that inet_pton accepts with a port (and a
// scope id) in range. Every accepted value's Display reads back as the
// same value, equals inet_ntop's text except for the IPv4-compatible form
// (groups 0-5 zero), which the library keeps hexadecimal, and pads as a
// whole.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/net/parser.hpp"

namespace {

using zel::Bytes;
using zel::Str;
using zel::net::IpAddr;
using zel::net::Ipv4Addr;
using zel::net::Ipv6Addr;
using zel::net::SocketAddr;
using zel::net::SocketAddrV4;
using zel::net::SocketAddrV6;

[[noreturn]] void fail(const char* what, const std::string& input) {
    std::fprintf(stderr, "mismatch: %s on \"%s\"\n", what, input.c_str());
    std::abort();
}

std::string text_of(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The C library's answer; a NUL inside the input ends its C string, so
// such inputs have none.
bool pton(int af, const std::string& s, void* out) {
    if (s.find('\0') != std::string::npos) return false;
    return inet_pton(af, s.c_str(), out) == 1;
}

// Decimal digits, at least one, no sign, at most `max`.
bool decimal(const std::string& s, uint64_t max, uint64_t* out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

template <typename T> void check_text(const T& v, const std::string& input) {
    std::string shown = text_of(zel::format<"{}">(v));
    auto back = T::from_str(Str(shown.data(), shown.size()));
    if (!back.is_ok() || !(back.value() == v)) fail("Display does not read back", input);
    std::string padded = text_of(zel::format<"{:>70}">(v));
    if (padded != std::string(70 - shown.size(), ' ') + shown) fail("padding", input);
    if (text_of(zel::format<"{:.4}">(v)) != shown.substr(0, 4)) fail("precision", input);
}

void check_ntop(const Ipv6Addr& a, const std::string& input) {
    static const uint8_t zeros[12] = {};
    if (std::memcmp(a.octets_, zeros, 12) == 0) return;  // the compatible form and ::/::1 differ by design
    char buf[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, a.octets_, buf, sizeof buf)) fail("inet_ntop", input);
    if (text_of(zel::format<"{}">(a)) != buf) fail("Display differs from inet_ntop", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    Bytes b = bytes_of(s);

    uint8_t c4[4], c6[16];
    bool ok4 = pton(AF_INET, s, c4), ok6 = pton(AF_INET6, s, c6);

    auto r4 = Ipv4Addr::parse_ascii(b);
    if (r4.is_ok() != ok4) fail("IPv4 acceptance", s);
    if (ok4) {
        if (std::memcmp(r4.value().octets_, c4, 4) != 0) fail("IPv4 octets", s);
        check_text(r4.value(), s);
    } else if (r4.error().kind != zel::net::parser::AddrKind::Ipv4) {
        fail("IPv4 error kind", s);
    }

    auto r6 = Ipv6Addr::parse_ascii(b);
    if (r6.is_ok() != ok6) fail("IPv6 acceptance", s);
    if (ok6) {
        if (std::memcmp(r6.value().octets_, c6, 16) != 0) fail("IPv6 octets", s);
        check_text(r6.value(), s);
        check_ntop(r6.value(), s);
    }

    auto ip = IpAddr::parse_ascii(b);
    if (ip.is_ok() != (ok4 || ok6)) fail("IpAddr acceptance", s);
    if (ip.is_ok() && ip.value().is_ipv4() != ok4) fail("IpAddr family", s);

    // a.b.c.d:port; an IPv4 address has no ':', so the first one splits.
    bool oks4 = false;
    size_t colon = s.find(':');
    uint64_t port = 0, scope = 0;
    if (colon != std::string::npos)
        oks4 = pton(AF_INET, s.substr(0, colon), c4) && decimal(s.substr(colon + 1), 65535, &port);
    auto rs4 = SocketAddrV4::parse_ascii(b);
    if (rs4.is_ok() != oks4) fail("SocketAddrV4 acceptance", s);
    if (oks4) {
        if (std::memcmp(rs4.value().ip().octets_, c4, 4) != 0 || rs4.value().port() != port)
            fail("SocketAddrV4 fields", s);
        check_text(rs4.value(), s);
    }

    // [v6]:port or [v6%scope]:port; an IPv6 address has neither ']' nor '%'.
    bool oks6 = false;
    size_t close = s.find(']');
    if (!s.empty() && s[0] == '[' && close != std::string::npos && close + 1 < s.size() && s[close + 1] == ':') {
        std::string inner = s.substr(1, close - 1);
        size_t pct = inner.find('%');
        bool scope_ok = true;
        if (pct != std::string::npos) {
            scope_ok = decimal(inner.substr(pct + 1), 0xffffffffu, &scope);
            inner = inner.substr(0, pct);
        }
        oks6 = scope_ok && pton(AF_INET6, inner, c6) && decimal(s.substr(close + 2), 65535, &port);
    }
    auto rs6 = SocketAddrV6::parse_ascii(b);
    if (rs6.is_ok() != oks6) fail("SocketAddrV6 acceptance", s);
    if (oks6) {
        const SocketAddrV6& v = rs6.value();
        if (std::memcmp(v.ip().octets_, c6, 16) != 0 || v.port() != port || v.scope_id() != scope || v.flowinfo() != 0)
            fail("SocketAddrV6 fields", s);
        check_text(v, s);
    }

    auto rs = SocketAddr::parse_ascii(b);
    if (rs.is_ok() != (oks4 || oks6)) fail("SocketAddr acceptance", s);
    if (rs.is_ok() && rs.value().is_ipv4() != oks4) fail("SocketAddr family", s);
    return 0;
}
