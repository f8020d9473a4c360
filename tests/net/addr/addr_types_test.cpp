// The address values: their fixed layouts (programs build them), the
// constructors and accessors, comparisons, and the bit conversions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstring>

#include "zel/base/net/parser.hpp"

using zel::u128;
using zel::u16;
using zel::u32;
using zel::u8;
using zel::net::IpAddr;
using zel::net::Ipv4Addr;
using zel::net::Ipv6Addr;
using zel::net::SocketAddr;
using zel::net::SocketAddrV4;
using zel::net::SocketAddrV6;

namespace {

// The static_asserts stop the build when a layout moves. The copies below then check at run time
// which bytes the constructors write at those offsets.
TEST(AddrLayout, OffsetsAndTags) {
    static_assert(offsetof(Ipv4Addr, octets_) == 0 && sizeof(Ipv4Addr) == 4 && alignof(Ipv4Addr) == 1);
    static_assert(offsetof(Ipv6Addr, octets_) == 0 && sizeof(Ipv6Addr) == 16 && alignof(Ipv6Addr) == 1);
    static_assert(offsetof(IpAddr, tag_) == 16 && sizeof(IpAddr) == 17);
    static_assert(offsetof(SocketAddrV4, port_) == 4 && sizeof(SocketAddrV4) == 6 && alignof(SocketAddrV4) == 2);
    // The port fills bytes 16 and 17. Bytes 18 and 19 are padding, because flowinfo_ needs an
    // offset that is a multiple of 4.
    static_assert(offsetof(SocketAddrV6, port_) == 16 && offsetof(SocketAddrV6, flowinfo_) == 20 &&
                  offsetof(SocketAddrV6, scope_id_) == 24 && sizeof(SocketAddrV6) == 28);
    // The tag sits at 28, right after the larger variant, and the size must be a multiple of the
    // alignment 4, hence 32.
    static_assert(offsetof(SocketAddr, tag_) == 28 && sizeof(SocketAddr) == 32 && alignof(SocketAddr) == 4);

    // The bytes of values as a program lays them out by hand.
    IpAddr v4(Ipv4Addr(10, 1, 2, 3));
    u8 raw[17];
    std::memcpy(raw, &v4, sizeof raw);
    EXPECT_EQ(raw[16], 0);
    EXPECT_EQ(raw[0], 10);
    EXPECT_EQ(raw[3], 3);
    // Building an IPv4 value may not leave the rest of the storage unset: bytes 4 to 15 must read
    // as zero.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(raw[i], 0) << "byte " << i << " past the IPv4 variant";
    IpAddr v6(Ipv6Addr(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1));
    std::memcpy(raw, &v6, sizeof raw);
    EXPECT_EQ(raw[16], 1);
    // Segments are stored high byte first, so 0x2001 becomes 0x20 then 0x01 on any host.
    EXPECT_EQ(raw[0], 0x20);
    EXPECT_EQ(raw[1], 0x01);
    EXPECT_EQ(raw[15], 1);

    SocketAddr s6(SocketAddrV6(Ipv6Addr::LOCALHOST(), 0x1234, 0xabcdef, 7));
    u8 sraw[32];
    std::memcpy(sraw, &s6, sizeof sraw);
    EXPECT_EQ(sraw[28], 1);
    u16 port;
    u32 flow, scope;
    // Copying the fields out with memcpy avoids reading through a cast pointer, which could break
    // alignment and aliasing rules.
    std::memcpy(&port, sraw + 16, 2);
    std::memcpy(&flow, sraw + 20, 4);
    std::memcpy(&scope, sraw + 24, 4);
    EXPECT_EQ(port, 0x1234);  // native order, not network order
    EXPECT_EQ(flow, 0xabcdefu);
    EXPECT_EQ(scope, 7u);
    SocketAddr s4(SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 80));
    std::memcpy(sraw, &s4, sizeof sraw);
    EXPECT_EQ(sraw[28], 0);
    std::memcpy(&port, sraw + 4, 2);
    EXPECT_EQ(port, 80);
}

// The octets are those the C library's in_addr and in6_addr hold.
TEST(AddrLayout, OctetsAreTheCLibrarysNetworkOrder) {
    in_addr a4;
    ASSERT_EQ(inet_pton(AF_INET, "192.0.2.33", &a4), 1);
    Ipv4Addr v4(192, 0, 2, 33);
    EXPECT_EQ(std::memcmp(&a4, &v4, 4), 0);
    EXPECT_EQ(v4.to_bits(), ntohl(a4.s_addr));
    EXPECT_EQ(Ipv4Addr::from_bits(ntohl(a4.s_addr)), v4);

    in6_addr a6;
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8:1:2:3:4:5:6", &a6), 1);
    Ipv6Addr v6(0x2001, 0xdb8, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(std::memcmp(&a6, &v6, 16), 0);
    EXPECT_EQ(v6.segments()[1], 0xdb8);
    // segments() gives 0x0db8 as a plain number, while octets() shows the same segment as stored,
    // 0x0d before 0xb8.
    EXPECT_EQ(v6.octets()[2], 0x0d);
    EXPECT_EQ(v6.octets()[3], 0xb8);
}

TEST(AddrValues, ConstructorsAndAccessors) {
    Ipv4Addr a(127, 0, 0, 1);
    EXPECT_EQ(a, Ipv4Addr::LOCALHOST());
    EXPECT_EQ(a.octets()[0], 127);
    EXPECT_EQ(a.to_bits(), 0x7f000001u);
    EXPECT_EQ(Ipv4Addr::from_bits(0xc0000201), Ipv4Addr(192, 0, 2, 1));
    const u8 o[4] = {1, 2, 3, 4};
    EXPECT_EQ(Ipv4Addr::from_octets(o), Ipv4Addr(1, 2, 3, 4));

    Ipv6Addr b(0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x1);
    // The value must be widened to u128 before the shift, since shifting a 32-bit integer by 96 is
    // undefined. The first two segments land in the top 32 bits.
    u128 bits = (u128{0x20010db8} << 96) | 1;
    EXPECT_EQ(b.to_bits(), bits);
    EXPECT_EQ(Ipv6Addr::from_bits(bits), b);
    EXPECT_EQ(Ipv6Addr::from_bits(1), Ipv6Addr::LOCALHOST());
    const u16 segs[8] = {0x2001, 0xdb8, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(Ipv6Addr::from_segments(segs), b);

    IpAddr i4(a), i6(b);
    EXPECT_TRUE(i4.is_ipv4() && !i4.is_ipv6());
    EXPECT_TRUE(i6.is_ipv6() && !i6.is_ipv4());
    EXPECT_EQ(i4.as_v4().value(), a);
    EXPECT_TRUE(i4.as_v6().is_none());
    EXPECT_EQ(i6.as_v6().value(), b);

    SocketAddrV4 s4(a, 8080);
    EXPECT_EQ(s4.ip(), a);
    EXPECT_EQ(s4.port(), 8080);
    s4.set_port(1);
    s4.set_ip(Ipv4Addr(10, 0, 0, 1));
    EXPECT_EQ(s4, SocketAddrV4(Ipv4Addr(10, 0, 0, 1), 1));

    SocketAddrV6 s6(b, 443, 5, 9);
    EXPECT_EQ(s6.ip(), b);
    EXPECT_EQ(s6.port(), 443);
    EXPECT_EQ(s6.flowinfo(), 5u);
    EXPECT_EQ(s6.scope_id(), 9u);
    s6.set_flowinfo(6);
    s6.set_scope_id(10);
    EXPECT_EQ(s6, SocketAddrV6(b, 443, 6, 10));
    // Each of these two differs from s6 in one field only, so equality has to look at both the
    // scope id and the flow info.
    EXPECT_NE(s6, SocketAddrV6(b, 443, 6, 11));
    EXPECT_NE(s6, SocketAddrV6(b, 443, 7, 10));

    SocketAddr s(IpAddr(a), 53);
    EXPECT_TRUE(s.is_ipv4());
    EXPECT_EQ(s.ip(), IpAddr(a));
    EXPECT_EQ(s.port(), 53);
    s.set_ip(IpAddr(b));  // the other family: a new IPv6 socket address, port kept
    EXPECT_TRUE(s.is_ipv6());
    // An IpAddr carries no flow info or scope id, so both start at 0 after the change of family.
    EXPECT_EQ(s, SocketAddr(SocketAddrV6(b, 53, 0, 0)));
    s.set_port(54);
    EXPECT_EQ(s.port(), 54);
    EXPECT_EQ(s.as_v6().value().port(), 54);
    SocketAddr t(IpAddr(b), 1);
    EXPECT_TRUE(t.is_ipv6());
    EXPECT_EQ(t.as_v6().value().scope_id(), 0u);
}

TEST(AddrValues, EqualityAndOrder) {
    EXPECT_LT(Ipv4Addr(1, 2, 3, 4), Ipv4Addr(1, 2, 3, 5));
    // The first octet decides, 1 before 2, whatever follows. Comparing the octets as a
    // little-endian integer would give 0xffffff01 against 0x00000002 and reverse the order.
    EXPECT_LT(Ipv4Addr(1, 255, 255, 255), Ipv4Addr(2, 0, 0, 0));
    EXPECT_LT(Ipv6Addr(1, 0, 0, 0, 0, 0, 0, 0xffff), Ipv6Addr(2, 0, 0, 0, 0, 0, 0, 0));
    // Every IPv4 value before every IPv6 value, and never equal across.
    EXPECT_LT(IpAddr(Ipv4Addr::BROADCAST()), IpAddr(Ipv6Addr::UNSPECIFIED()));
    EXPECT_NE(IpAddr(Ipv4Addr(0, 0, 0, 1)), IpAddr(Ipv6Addr::LOCALHOST()));
    // Both hold nothing but zero octets, so only the family can tell them apart.
    EXPECT_NE(IpAddr(Ipv4Addr()), IpAddr(Ipv6Addr()));
    EXPECT_TRUE(IpAddr(Ipv4Addr(1, 2, 3, 4)) == Ipv4Addr(1, 2, 3, 4));
    EXPECT_FALSE(IpAddr(Ipv4Addr(1, 2, 3, 4)) == Ipv6Addr());
    EXPECT_LT(SocketAddr(SocketAddrV4(Ipv4Addr::BROADCAST(), 65535)), SocketAddr(SocketAddrV6()));
    // Address first, then port.
    EXPECT_LT(SocketAddrV4(Ipv4Addr(1, 1, 1, 1), 9), SocketAddrV4(Ipv4Addr(1, 1, 1, 2), 1));
    EXPECT_LT(SocketAddrV4(Ipv4Addr(1, 1, 1, 1), 1), SocketAddrV4(Ipv4Addr(1, 1, 1, 1), 2));
}

TEST(AddrValues, BitwiseInPlace) {
    Ipv4Addr a(192, 168, 77, 200);
    // In the third octet 77 & 240 is 64, and the fourth is cleared. The |= below then gives 64 |
    // 15 = 79 and 255.
    a &= Ipv4Addr(255, 255, 240, 0);
    EXPECT_EQ(a, Ipv4Addr(192, 168, 64, 0));
    a |= Ipv4Addr(0, 0, 15, 255);
    EXPECT_EQ(a, Ipv4Addr(192, 168, 79, 255));
    EXPECT_EQ(~Ipv4Addr(255, 255, 240, 0), Ipv4Addr(0, 0, 15, 255));
    Ipv6Addr b(0x2001, 0xdb8, 0x1234, 0x5678, 9, 10, 11, 12);
    b &= Ipv6Addr(0xffff, 0xffff, 0xff00, 0, 0, 0, 0, 0);
    EXPECT_EQ(b, Ipv6Addr(0x2001, 0xdb8, 0x1200, 0, 0, 0, 0, 0));
    b |= Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 0xff);
    EXPECT_EQ(b, Ipv6Addr(0x2001, 0xdb8, 0x1200, 0, 0, 0, 0, 0xff));
}

TEST(AddrValues, FamilyConversions) {
    Ipv4Addr a(192, 0, 2, 1);
    // Two octets make one segment: 192.0 is 0xc000 and 2.1 is 0x0201. The 0xffff in front marks
    // the mapped form; the compatible form has 0 there.
    EXPECT_EQ(a.to_ipv6_mapped(), Ipv6Addr(0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201));
    EXPECT_EQ(a.to_ipv6_compatible(), Ipv6Addr(0, 0, 0, 0, 0, 0, 0xc000, 0x201));
    EXPECT_EQ(a.to_ipv6_mapped().to_ipv4_mapped().value(), a);
    EXPECT_TRUE(a.to_ipv6_compatible().to_ipv4_mapped().is_none());
    // to_ipv4 takes both the mapped and the compatible form, whereas to_ipv4_mapped takes only the
    // mapped one.
    EXPECT_EQ(a.to_ipv6_compatible().to_ipv4().value(), a);
    EXPECT_EQ(a.to_ipv6_mapped().to_ipv4().value(), a);
    EXPECT_EQ(Ipv6Addr::LOCALHOST().to_ipv4().value(), Ipv4Addr(0, 0, 0, 1));
    // The sixth segment is 1, neither 0 nor 0xffff, so this is neither form.
    EXPECT_TRUE(Ipv6Addr(0, 0, 0, 0, 0, 1, 0, 1).to_ipv4().is_none());
    // The 0xffff marker is not enough: the segments before it must be zero, and here the fifth is
    // 1.
    EXPECT_TRUE(Ipv6Addr(0, 0, 0, 0, 1, 0xffff, 0, 1).to_ipv4_mapped().is_none());
    EXPECT_EQ(IpAddr(a.to_ipv6_mapped()).to_canonical(), IpAddr(a));
    // to_canonical unwraps only mapped addresses, so a compatible one stays IPv6.
    EXPECT_EQ(IpAddr(a.to_ipv6_compatible()).to_canonical(), IpAddr(a.to_ipv6_compatible()));
    EXPECT_EQ(IpAddr(a).to_canonical(), IpAddr(a));
    EXPECT_EQ(a.to_ipv6_mapped().to_canonical(), IpAddr(a));
    // ::1 stays IPv6 here, although to_ipv4 above turns it into 0.0.0.1.
    EXPECT_EQ(Ipv6Addr::LOCALHOST().to_canonical(), IpAddr(Ipv6Addr::LOCALHOST()));
}

}  // namespace
