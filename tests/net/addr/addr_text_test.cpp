// Parsing and the text forms of the address values: the generated cases
// (Python's ipaddress and the C library's inet_pton/inet_ntop where they
// agree, gen_addr_cases.py), the worked examples and edge cases of the
// forms, padding, the error texts, and the classification.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/net/display_buffer.hpp"
#include "zel/base/net/parser.hpp"

using zel::Bytes;
using zel::Str;
using zel::u16;
using zel::u32;
using zel::u8;
using zel::net::AddrParseError;
using zel::net::IpAddr;
using zel::net::Ipv4Addr;
using zel::net::Ipv6Addr;
using zel::net::Ipv6MulticastScope;
using zel::net::SocketAddr;
using zel::net::SocketAddrV4;
using zel::net::SocketAddrV6;
using zel::net::parser::AddrKind;

namespace {

// Checks text against address values in both directions, from two sources: tables written here and
// a tab-separated case file named by the macro ZEL_NET_ADDR_CASES. read_cases loads the file anew
// for each test that uses it; the first field of a row tells which test it belongs to, and the
// others skip it. parse_as flattens a typed result into text and error kind so that one loop can
// compare rows of six types. Each file-driven test counts its rows and fails below a minimum, so a
// missing or emptied file cannot pass as success.
std::string str(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
// Uses the string's size, so NUL and high bytes go through to the parser. The result points into
// s, which has to outlive it.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }

// Two hex digits make one byte, so "3a3a" becomes "::"; the encoding lets a case hold tabs and
// newlines, which would otherwise end a field or a row. The bound i + 1 < h.size() skips a lone
// last digit and, unlike a comparison with h.size() - 1, does not underflow for an empty string. A
// pair such as "zz" makes std::stoi throw.
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The parse of `text` as the named type: its Display, or "!" and the kind.
struct Parsed {
    std::string text;  // "!" on error
    int kind = -1;     // the error's kind byte
};
// No address form prints as "!", so the marker cannot be taken for a parsed value. An ok result
// leaves kind at -1, outside the range of AddrKind.
template <typename T> Parsed parsed(zel::Result<T, AddrParseError> r) {
    if (r.is_ok()) return {str(zel::format<"{}">(r.value())), -1};
    return {"!", static_cast<int>(r.error().kind)};
}
// The names are those of the case file and of EXAMPLES. Each branch calls the parse_ascii of its
// own type, since the expected error kind depends on the type asked for, not on the text.
Parsed parse_as(const std::string& kind, const std::string& text) {
    Bytes b = bytes_of(text);
    if (kind == "v4") return parsed(Ipv4Addr::parse_ascii(b));
    if (kind == "v6") return parsed(Ipv6Addr::parse_ascii(b));
    if (kind == "ip") return parsed(IpAddr::parse_ascii(b));
    if (kind == "sock4") return parsed(SocketAddrV4::parse_ascii(b));
    if (kind == "sock6") return parsed(SocketAddrV6::parse_ascii(b));
    if (kind == "sock") return parsed(SocketAddr::parse_ascii(b));
    // Recorded as a failure without stopping; the empty Parsed that follows matches neither an
    // address nor "!".
    ADD_FAILURE() << "unknown type " << kind;
    return {};
}
int kind_of(const std::string& kind) {
    // The position is the error's kind byte, so this order must follow AddrKind: "ip" gives 0 and
    // "sock6" gives 5. Names of other row types, such as "show6", give -1, which GeneratedCases
    // uses to skip them.
    const char* names[] = {"ip", "v4", "v6", "sock", "sock4", "sock6"};
    for (int i = 0; i < 6; ++i)
        if (kind == names[i]) return i;
    return -1;
}

std::vector<std::vector<std::string>> read_cases() {
    std::ifstream in(ZEL_NET_ADDR_CASES);
    // ASSERT_TRUE cannot be used in a function that returns a value, so an unreadable file is
    // recorded here and the loop then yields no rows.
    EXPECT_TRUE(in) << ZEL_NET_ADDR_CASES;
    std::vector<std::vector<std::string>> cases;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        // std::getline reports no field after a final tab, so a row of two fields and a closing
        // tab would come out as two. The push restores the empty third one, which is needed when
        // the expected text is empty, as with a precision of 0.
        if (!line.empty() && line.back() == '\t') f.push_back("");
        cases.push_back(f);
    }
    return cases;
}

TEST(AddrParse, GeneratedCases) {
    int n = 0;
    for (const auto& c : read_cases()) {
        if (kind_of(c[0]) < 0) continue;
        ++n;
        // The fields are the type name, the input in hex and the expected Display text or "!".
        ASSERT_EQ(c.size(), 3u);
        std::string text = unhex(c[1]);
        Parsed p = parse_as(c[0], text);
        EXPECT_EQ(p.text, c[2]) << c[0] << " of \"" << text << "\"";
        if (p.text == "!") {
            EXPECT_EQ(p.kind, kind_of(c[0])) << c[0] << " of \"" << text << "\"";
        }
    }
    EXPECT_GT(n, 1000) << "case file without parse cases";
}

// The text and its from_str form agree.
TEST(AddrParse, FromStrIsParseAscii) {
    EXPECT_EQ(Ipv4Addr::from_str("10.0.0.1").value(), Ipv4Addr(10, 0, 0, 1));
    EXPECT_EQ(Ipv6Addr::from_str("fe80::1").value(), Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(IpAddr::from_str("::").value(), IpAddr(Ipv6Addr()));
    EXPECT_EQ(SocketAddrV4::from_str("1.2.3.4:5").value(), SocketAddrV4(Ipv4Addr(1, 2, 3, 4), 5));
    // The constructor takes address, port, flowinfo and scope id, so "%7" lands in the last
    // argument.
    EXPECT_EQ(SocketAddrV6::from_str("[::1%7]:9").value(), SocketAddrV6(Ipv6Addr::LOCALHOST(), 9, 0, 7));
    EXPECT_EQ(SocketAddr::from_str("[::1]:9").value(), SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST(), 9, 0, 0)));
    // A valid IPv4 address without a port is still an error here, and its kind is the general
    // Socket, not SocketV4.
    EXPECT_EQ(SocketAddr::from_str("1.2.3.4").error().kind, AddrKind::Socket);
    EXPECT_EQ(zel::net::parse<SocketAddr>("[::1]:80").value().port(), 80);
    EXPECT_EQ(zel::net::parse<Ipv4Addr>("1.2.3.4.5").error().kind, AddrKind::Ipv4);
}

// One row for WorkedExamplesAndEdgeCases. kind is a name that parse_as knows; shown may differ
// from text because it is the canonical form, as "0001:0002::" shows as "1:2::".
struct Example {
    const char* kind;
    const char* text;
    const char* shown;  // nullptr: fails with the kind's error
};
// The worked examples and edge cases of the forms, each with a short
// reason where it is not obvious.
const Example EXAMPLES[] = {
    {"v4", "127.0.0.1", "127.0.0.1"},
    {"v4", "127.000.0.1", nullptr},  // a leading zero before another digit
    {"v4", "01.2.3.4", nullptr},
    {"v4", "00.2.3.4", nullptr},
    {"v4", "0.0.0.0", "0.0.0.0"},
    {"v4", "1.2.3", nullptr},
    {"v4", "1.2.3.4.5", nullptr},
    {"v4", "256.0.0.1", nullptr},
    {"v4", "1.2.3.4 ", nullptr},
    {"v4", " 1.2.3.4", nullptr},
    {"v4", "1.2.3.0004", nullptr},        // a fourth digit fails the octet
    {"v4", "255.255.255.2555", nullptr},  // 16 bytes: refused by length
    {"v4", "255.255.255.255", "255.255.255.255"},
    {"v4", "1..2.3", nullptr},
    {"v4", "1.2.3.", nullptr},
    {"v4", "+1.2.3.4", nullptr},
    {"v4", "0x1.2.3.4", nullptr},
    {"v4", "", nullptr},
    {"ip", "255.255.255.2555", nullptr},  // no length limit, still wrong
    {"v6", "::", "::"},
    {"v6", "::1", "::1"},
    {"v6", "1::", "1::"},
    {"v6", ":::", nullptr},
    {"v6", "1:::2", nullptr},
    {"v6", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
    {"v6", "1:2:3:4:5:6:7:8:9", nullptr},
    {"v6", "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},  // "::" for one zero group
    {"v6", "::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
    {"v6", "1:2:3:4::5:6:7:8", nullptr},  // "::" for no group at all
    {"v6", "::1.2.3.4", "::102:304"},     // IPv4-compatible: no mixed form
    {"v6", "::ffff:1.2.3.4", "::ffff:1.2.3.4"},
    {"v6", "::FFFF:1.2.3.4", "::ffff:1.2.3.4"},
    {"v6", "1.2.3.4::", nullptr},  // an IPv4 part only at the very end
    {"v6", "1.2.3.4", nullptr},
    {"v6", "::1.2.3.4:5", nullptr},
    {"v6", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
    {"v6", "1:2:3:4:5:6:7:1.2.3.4", nullptr},  // nine groups' worth
    {"v6", "1::1.2.3.4", "1::102:304"},
    {"v6", "::1.2.3.04", nullptr},
    {"v6", "12345::", nullptr},
    {"v6", "0001:0002::", "1:2::"},
    {"v6", "::00001", nullptr},
    {"v6", "fe80::1%2", nullptr},  // zones belong to SocketAddrV6 only
    {"v6", "fe80::1%eth0", nullptr},
    {"v6", ":1::", nullptr},
    {"v6", "1::2:", nullptr},
    {"v6", "[::1]", nullptr},
    {"v6", "", nullptr},
    {"ip", "1.2.3.4", "1.2.3.4"},
    {"ip", "::1", "::1"},
    {"ip", "1.2.3.4:80", nullptr},  // the IPv4 reader took a prefix: no IPv6 attempt
    {"ip", "1.2.3.4::", nullptr},
    {"sock6", "[::1]:80", "[::1]:80"},
    {"sock6", "[fe80::1%2]:80", "[fe80::1%2]:80"},
    {"sock6", "[fe80::1%0]:80", "[fe80::1]:80"},
    {"sock6", "[::1%]:80", nullptr},
    {"sock6", "[::1%x]:80", nullptr},
    {"sock6", "[::1]", nullptr},
    {"sock6", "[::1]:", nullptr},
    {"sock6", "[::1]:65536", nullptr},
    {"sock6", "[::1]:65535", "[::1]:65535"},
    {"sock6", "[::1%4294967295]:1", "[::1%4294967295]:1"},
    {"sock6", "[::1%4294967296]:1", nullptr},
    {"sock6", "[::1%000000000000000042]:1", "[::1%42]:1"},
    {"sock6", "::1:80", nullptr},
    {"sock6", "[1.2.3.4]:80", nullptr},
    {"sock6", "[::ffff:1.2.3.4]:80", "[::ffff:1.2.3.4]:80"},
    {"sock4", "1.2.3.4:0080", "1.2.3.4:80"},
    {"sock4", "1.2.3.4:0", "1.2.3.4:0"},
    {"sock4", "1.2.3.4:65535", "1.2.3.4:65535"},
    {"sock4", "1.2.3.4:65536", nullptr},
    {"sock4", "1.2.3.4:99999999999999999999", nullptr},  // overflow, not wrap-around
    {"sock4", "1.2.3.4:", nullptr},
    {"sock4", "1.2.3.4", nullptr},
    {"sock4", "1.2.3.4:+80", nullptr},
    {"sock4", "1.2.3.4: 80", nullptr},
    {"sock4", "1.2.3.4:80 ", nullptr},
    {"sock4", "01.2.3.4:80", nullptr},
    {"sock", "1.2.3.4:80", "1.2.3.4:80"},
    {"sock", "[::1]:80", "[::1]:80"},
    {"sock", "[::1]", nullptr},
    {"sock", "localhost:80", nullptr},
};

TEST(AddrParse, WorkedExamplesAndEdgeCases) {
    for (const Example& e : EXAMPLES) {
        Parsed p = parse_as(e.kind, e.text);
        // A null shown stands for failure and becomes the "!" of Parsed; the second check then
        // asks for the error kind of the type that was called.
        EXPECT_EQ(p.text, e.shown ? e.shown : "!") << e.kind << " of \"" << e.text << "\"";
        if (!e.shown) {
            EXPECT_EQ(p.kind, kind_of(e.kind)) << e.kind << " of \"" << e.text << "\"";
        }
    }
}

// The parts of a parsed socket address that its text does not show.
TEST(AddrParse, SocketFieldsAndNoPartialValues) {
    // No zone in the text means scope id 0, and flowinfo has no text form, so parsing leaves it 0.
    SocketAddrV6 a = SocketAddrV6::from_str("[::1]:80").value();
    EXPECT_EQ(a.scope_id(), 0u);
    EXPECT_EQ(a.flowinfo(), 0u);
    EXPECT_EQ(a.port(), 80);
    SocketAddrV6 b = SocketAddrV6::from_str("[fe80::1%2]:80").value();
    EXPECT_EQ(b.scope_id(), 2u);
    EXPECT_EQ(b.ip(), Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(SocketAddr::from_str("[fe80::1%2]:80").value().as_v6().value(), b);
    // Bytes past a valid prefix, including a NUL, fail the whole parse.
    std::string with_nul("1.2.3.4\0", 8);
    // with_nul is built with an explicit length of 8; without it the string would end at the NUL
    // and parse as a valid address.
    EXPECT_TRUE(Ipv4Addr::parse_ascii(bytes_of(with_nul)).is_err());
    std::string high("::1\xff", 4);
    EXPECT_TRUE(Ipv6Addr::parse_ascii(bytes_of(high)).is_err());
    // Empty input is an error, not the unspecified address.
    EXPECT_TRUE(IpAddr::parse_ascii(Bytes()).is_err());
}

TEST(AddrDisplay, GeneratedIpv6Texts) {
    int n = 0;
    for (const auto& c : read_cases()) {
        if (c[0] != "show6") continue;
        ++n;
        // The loop below needs the full 16 bytes, so the field must hold 32 hex digits.
        std::string o = unhex(c[1]);
        u8 oct[16];
        for (int i = 0; i < 16; ++i) oct[i] = static_cast<u8>(o[i]);
        Ipv6Addr a = Ipv6Addr::from_octets(oct);
        // Display and Debug share one expected text, since Debug adds no quotes or type name.
        EXPECT_EQ(str(zel::format<"{}">(a)), c[2]) << c[1];
        EXPECT_EQ(str(zel::format<"{:?}">(a)), c[2]) << c[1];
        // The text reads back as the same address.
        EXPECT_EQ(Ipv6Addr::from_str(Str(c[2].data(), c[2].size())).value(), a) << c[2];
    }
    EXPECT_GT(n, 100);
}

TEST(AddrDisplay, WorkedExamples) {
    // The two zero runs are equally long, so the first becomes "::" and the second stays written
    // out.
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0x2001, 0xdb8, 0, 0, 1, 0, 0, 1))), "2001:db8::1:0:0:1");
    // A single zero group is written as 0; "::" needs a run of at least two.
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0x2001, 0xdb8, 0, 1, 1, 1, 1, 1))), "2001:db8:0:1:1:1:1:1");
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr())), "::");
    // 0xc000 and 0x0201 are the bytes 192, 0, 2 and 1. The dotted form depends on the ffff group
    // before them; the next line has the same bytes without it and stays in hex.
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201))), "::ffff:192.0.2.1");
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0, 0, 0, 0, 0, 0, 0xc000, 0x201))), "::c000:201");
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0, 0, 0, 0, 0, 0xffff, 0, 0))), "::ffff:0.0.0.0");
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff))),
              "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(1, 0, 0, 2, 0, 0, 0, 3))), "1:0:0:2::3");  // the longer run wins
    EXPECT_EQ(str(zel::format<"{}">(Ipv6Addr(0, 0, 1, 0, 0, 0, 0, 0))), "0:0:1::");

    // Flowinfo 7 leaves no trace in the text, and scope id 0 drops the "%" part.
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV6(Ipv6Addr::LOCALHOST(), 80, 7, 0))), "[::1]:80");
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV6(Ipv6Addr::LOCALHOST(), 80, 0, 3))), "[::1%3]:80");
    SocketAddrV6 longest(Ipv6Addr(0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff), 65535, 0,
                         4294967295u);
    EXPECT_EQ(str(zel::format<"{}">(longest)), "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535");
    // The text is 58 characters, 39 for the address, 11 for "%4294967295", 2 brackets and 6 for
    // ":65535", so width 60 adds two spaces, before the bracket and not inside it.
    EXPECT_EQ(str(zel::format<"{:>60}">(longest)), "  [ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535");
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV4(Ipv4Addr(255, 255, 255, 255), 65535))), "255.255.255.255:65535");
    EXPECT_EQ(str(zel::format<"{:>22}">(SocketAddrV4(Ipv4Addr(255, 255, 255, 255), 65535))), " 255.255.255.255:65535");
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV4(Ipv4Addr(0, 0, 0, 0), 0))), "0.0.0.0:0");

    // The unions forward to their variant, Debug is Display.
    EXPECT_EQ(str(zel::format<"{}">(IpAddr(Ipv4Addr(10, 0, 0, 1)))), "10.0.0.1");
    EXPECT_EQ(str(zel::format<"{:?}">(IpAddr(Ipv6Addr::LOCALHOST()))), "::1");
    EXPECT_EQ(str(zel::format<"{:?}">(SocketAddr(SocketAddrV4(Ipv4Addr(10, 0, 0, 1), 1)))), "10.0.0.1:1");
    // Padding covers the whole text: "[::]:1" has 6 characters, so width 9 adds 3 spaces, in Debug
    // as in Display.
    EXPECT_EQ(str(zel::format<"{:>9?}">(SocketAddr(SocketAddrV6(Ipv6Addr(), 1, 0, 0)))), "   [::]:1");
    EXPECT_EQ(str(zel::format<"{:?}">(Ipv4Addr(1, 2, 3, 4))), "1.2.3.4");
}

TEST(AddrDisplay, PaddingAsAWhole) {
    Ipv4Addr a(1, 2, 3, 4);
    // The text takes 7 of 20 columns; of the 13 spaces left, centering puts the smaller half, 6,
    // on the left and 7 on the right.
    EXPECT_EQ(str(zel::format<"{:^20}">(a)), "      1.2.3.4       ");
    EXPECT_EQ(str(zel::format<"{:.3}">(a)), "1.2");
    // Precision cuts first, to "1.2.3", and width then fills the 5 characters up to 9.
    EXPECT_EQ(str(zel::format<"{:*<9.5}">(a)), "1.2.3****");
    // "1$" takes the width from argument 1, while ".*" below takes the precision from the argument
    // before the value.
    EXPECT_EQ(str(zel::format<"{:>1$}">(a, zel::usize{9})), "  1.2.3.4");
    EXPECT_EQ(str(zel::format<"{:.*}">(zel::usize{2}, a)), "1.");
    // Options that padding ignores leave the unpadded text alone.
    EXPECT_EQ(str(zel::format<"{:+}">(a)), "1.2.3.4");
    EXPECT_EQ(str(zel::format<"{:#}">(a)), "1.2.3.4");
    // Width counts characters, not bytes: "::1" needs 8 more for 11, so 4 fills go on each side
    // although each is two bytes in UTF-8.
    EXPECT_EQ(str(zel::format<"{:\u00e9^11}">(Ipv6Addr::LOCALHOST())),
              "\u00e9\u00e9\u00e9\u00e9::1\u00e9\u00e9\u00e9\u00e9");
}

// The padded path renders into a buffer of the type's capacity: the
// longest text of each type fits exactly, and the buffer refuses whatever
// does not fit whole, unchanged.
TEST(AddrDisplay, LongestTextsFillTheirBuffers) {
    namespace db = zel::net::display_buffer;
    Ipv4Addr v4 = Ipv4Addr::BROADCAST();
    Ipv6Addr v6 = Ipv6Addr::from_bits(~zel::u128{0});
    // These equalities pin the capacities at 15, 39, 21 and 58; a smaller buffer would refuse a
    // valid address on the padded path.
    EXPECT_EQ(str(zel::format<"{}">(v4)).size(), db::IPV4_CAPACITY);
    EXPECT_EQ(str(zel::format<"{}">(v6)).size(), db::IPV6_CAPACITY);
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV4(v4, 65535))).size(), db::SOCKET_V4_CAPACITY);
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV6(v6, 65535, 0, 4294967295u))).size(), db::SOCKET_V6_CAPACITY);
    // The bar makes the trailing space visible: 15 characters and one fill make 16.
    EXPECT_EQ(str(zel::format<"{:<16}|">(v4)), "255.255.255.255 |");
    EXPECT_EQ(str(zel::format<"{:>40}">(v6)), " ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(str(zel::format<"{:.39}">(v6)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");

    db::DisplayBuffer<db::IPV4_CAPACITY> b;
    EXPECT_EQ(b.write_str("255.255.255.25"), zel::fmt::OK);
    // 14 of 15 bytes are used, so one "5" would fit, but the string is refused whole and the
    // buffer keeps its content.
    EXPECT_EQ(b.write_str("55"), zel::fmt::ERR);
    EXPECT_EQ(b.as_str(), Str("255.255.255.25"));
    EXPECT_EQ(b.write_char(U'\u00e9'), zel::fmt::ERR);  // two bytes, one left
    EXPECT_EQ(b.len(), 14u);
    EXPECT_EQ(b.write_char(U'5'), zel::fmt::OK);
    EXPECT_EQ(b.as_str(), Str("255.255.255.255"));
    // An empty string needs no room, so it succeeds on a full buffer, where one more character
    // fails.
    EXPECT_EQ(b.write_str(""), zel::fmt::OK);
    EXPECT_EQ(b.write_char(U'x'), zel::fmt::ERR);
}

// Python's format() of the address text as the oracle of width, fill,
// alignment and precision; one compiled request per string of the file.
using PadFormat = std::string (*)(const std::string& kind, const std::string& addr);
// The request is a template argument of zel::format, so one read from the file at run time cannot
// be passed on; PAD_FORMATS maps its text to an instance instead. Kinds other than "v4" are read
// as IPv6, and value() relies on the file holding addresses that parse.
template <zel::fmt::compile::FixedString Request> std::string pad_as(const std::string& kind, const std::string& addr) {
    Str s(addr.data(), addr.size());
    if (kind == "v4") return str(zel::format<Request>(Ipv4Addr::from_str(s).value()));
    return str(zel::format<Request>(Ipv6Addr::from_str(s).value()));
}
// request is compared with the file's text, so it must be spelled exactly as the template argument
// behind fn.
struct NamedPad {
    const char* request;
    PadFormat fn;
};
// A new request in the case file needs an entry here, with the same string written twice; without
// one GeneratedPadding stops at its null check.
constexpr NamedPad PAD_FORMATS[] = {
    {"{:>20}", pad_as<"{:>20}">},   {"{:<20}", pad_as<"{:<20}">},   {"{:^20}", pad_as<"{:^20}">},
    {"{:*^21}", pad_as<"{:*^21}">}, {"{:.3}", pad_as<"{:.3}">},     {"{:10.5}", pad_as<"{:10.5}">},
    {"{:>5}", pad_as<"{:>5}">},     {"{:-<45}", pad_as<"{:-<45}">}, {"{:^44.30}", pad_as<"{:^44.30}">},
    {"{:.0}", pad_as<"{:.0}">},
};

TEST(AddrDisplay, GeneratedPadding) {
    int n = 0;
    for (const auto& c : read_cases()) {
        if (c[0] != "pad") continue;
        ++n;
        // Marker, request, type name, address and expected text; the last may be empty, which
        // read_cases preserves.
        ASSERT_EQ(c.size(), 5u);
        const NamedPad* f = nullptr;
        for (const NamedPad& p : PAD_FORMATS)
            if (c[1] == p.request) f = &p;
        // ASSERT, because f is dereferenced on the next line.
        ASSERT_NE(f, nullptr) << "no request compiled for " << c[1];
        EXPECT_EQ(f->fn(c[2], c[3]), c[4]) << c[1] << " of " << c[3];
    }
    EXPECT_GT(n, 0);
}

TEST(AddrParseErrorText, KindsTextsAndPadding) {
    struct K {
        AddrKind kind;
        const char* text;
    } kinds[] = {
        {AddrKind::Ip, "invalid IP address syntax"},
        {AddrKind::Ipv4, "invalid IPv4 address syntax"},
        {AddrKind::Ipv6, "invalid IPv6 address syntax"},
        {AddrKind::Socket, "invalid socket address syntax"},
        {AddrKind::SocketV4, "invalid IPv4 socket address syntax"},
        {AddrKind::SocketV6, "invalid IPv6 socket address syntax"},
    };
    for (const K& k : kinds) {
        AddrParseError e{k.kind};
        std::string t = k.text;
        EXPECT_EQ(str(zel::format<"{}">(e)), t);
        // The longest of the six texts has 34 characters, so 40 - t.size() stays positive in
        // unsigned arithmetic.
        EXPECT_EQ(str(zel::format<"{:>40}">(e)), std::string(40 - t.size(), ' ') + t);
        EXPECT_EQ(str(zel::format<"{:.7}">(e)), t.substr(0, 7));
        // Cut to 12 characters and centered in 36, the text has 24 to fill, 12 on each side.
        EXPECT_EQ(str(zel::format<"{:_^36.12}">(e)), std::string(12, '_') + t.substr(0, 12) + std::string(12, '_'));
    }
    // Ties the enum to kind_of, which returns 5 for "sock6".
    EXPECT_EQ(static_cast<int>(AddrKind::SocketV6), 5);
    // Each type reports its own kind, never a more specific one.
    EXPECT_EQ(str(zel::format<"{}">(IpAddr::from_str("1.2.3.4:80").error())), "invalid IP address syntax");
    EXPECT_EQ(str(zel::format<"{}">(SocketAddr::from_str("[::1]").error())), "invalid socket address syntax");
    EXPECT_EQ(str(zel::format<"{}">(SocketAddrV4::from_str("[::1]:1").error())), "invalid IPv4 socket address syntax");
    EXPECT_EQ(str(zel::format<"{:?}">(Ipv6Addr::from_str("x").error())), "AddrParseError(Ipv6)");
    EXPECT_EQ(str(zel::format<"{:?}">(SocketAddrV6::from_str("x").error())), "AddrParseError(SocketV6)");
}

// Flags of the case file: one letter a predicate, "-" none, "?" at the end
// when is_global has no oracle answer for the address.
TEST(AddrClass, GeneratedIpv4) {
    int n = 0;
    for (const auto& c : read_cases()) {
        if (c[0] != "class4") continue;
        ++n;
        Ipv4Addr a = Ipv4Addr::from_str(Str(c[1].data(), c[1].size())).value();
        // A predicate must be true exactly when its letter is present, so missing letters are
        // tested too. The search is case-sensitive: 'b' is benchmarking and 'B' is broadcast.
        auto has = [&](char f) { return c[2].find(f) != std::string::npos; };
        EXPECT_EQ(a.is_unspecified(), has('u')) << c[1];
        EXPECT_EQ(a.is_loopback(), has('l')) << c[1];
        EXPECT_EQ(a.is_private(), has('p')) << c[1];
        EXPECT_EQ(a.is_link_local(), has('k')) << c[1];
        EXPECT_EQ(a.is_shared(), has('s')) << c[1];
        EXPECT_EQ(a.is_benchmarking(), has('b')) << c[1];
        EXPECT_EQ(a.is_reserved(), has('r')) << c[1];
        EXPECT_EQ(a.is_multicast(), has('m')) << c[1];
        EXPECT_EQ(a.is_broadcast(), has('B')) << c[1];
        EXPECT_EQ(a.is_documentation(), has('d')) << c[1];
        EXPECT_EQ(a.is_global(), has('g')) << c[1];
        // The union must give the same answer as the IPv4 address it holds.
        EXPECT_EQ(IpAddr(a).is_global(), has('g')) << c[1];
    }
    EXPECT_GT(n, 100);
}

TEST(AddrClass, GeneratedIpv6) {
    int n = 0;
    for (const auto& c : read_cases()) {
        if (c[0] != "class6") continue;
        ++n;
        Ipv6Addr a = Ipv6Addr::from_str(Str(c[1].data(), c[1].size())).value();
        auto has = [&](char f) { return c[2].find(f) != std::string::npos; };
        EXPECT_EQ(a.is_unspecified(), has('u')) << c[1];
        EXPECT_EQ(a.is_loopback(), has('l')) << c[1];
        EXPECT_EQ(a.is_multicast(), has('m')) << c[1];
        // Unicast has no letter of its own; it is the complement of multicast.
        EXPECT_EQ(a.is_unicast(), !has('m')) << c[1];
        EXPECT_EQ(a.is_unique_local(), has('q')) << c[1];
        EXPECT_EQ(a.is_unicast_link_local(), has('k')) << c[1];
        EXPECT_EQ(a.is_unicast_site_local(), has('S')) << c[1];
        EXPECT_EQ(a.is_documentation(), has('d')) << c[1];
        EXPECT_EQ(a.is_benchmarking(), has('b')) << c[1];
        EXPECT_EQ(a.is_ipv4_mapped(), has('M')) << c[1];
        // 'G' belongs to is_unicast_global and 'g' to is_global, two predicates whose answers are
        // recorded separately.
        EXPECT_EQ(a.is_unicast_global(), has('G')) << c[1];
        // With "?" the absence of 'g' says nothing, so comparing would turn an unknown into false.
        if (!has('?')) {
            EXPECT_EQ(a.is_global(), has('g')) << c[1];
        }
        auto scope = a.multicast_scope();
        // The scope is compared as its decimal enum value, with "-" for none, so the enum's
        // numbers are part of the file format.
        EXPECT_EQ(scope.is_some() ? std::to_string(static_cast<int>(scope.value())) : std::string("-"), c[3]) << c[1];
    }
    EXPECT_GT(n, 100);
}

// is_global where the registry has moved on from this oracle's version:
// the entries added inside the IETF blocks, and the blocks whose global
// reachability is "not applicable" (6to4 and its relay anycast), which
// count as not globally reachable.
TEST(AddrClass, GlobalReachabilityOfTheNewerRegistryEntries) {
    struct G {
        const char* addr;
        bool global;
    } cases[] = {
        {"192.0.0.0", false},      {"192.0.0.8", false},    {"192.0.0.9", true},  // PCP anycast
        {"192.0.0.10", true},                                                     // TURN anycast
        {"192.0.0.11", false},     {"192.88.98.255", true}, {"192.88.99.1", false},
        {"192.88.100.0", true},    {"192.0.0.170", false},  {"192.0.0.255", false},
        {"2001::1", false},        {"2001:1::1", true},     {"2001:1::2", true},
        {"2001:1::3", true},       {"2001:1::4", false},    {"2001:2::1", false},
        {"2001:3::1", true},                                                       // AMT
        {"2001:4:112::1", true},                                                   // AS112-v6
        {"2001:4:113::1", false},  {"2001:10::1", false},   {"2001:20::1", true},  // ORCHIDv2
        {"2001:30::1", true},                                                      // DETs
        {"2001:3f:ffff::1", true}, {"2001:40::1", false},   {"2001:1ff::1", false},
        {"2001:200::1", true},  // past 2001::/23
        {"2001:db8::1", false},    {"3fff::1", false},      {"3fff:fff::1", false},
        {"3fff:1000::1", true},    {"64:ff9b::1", true},    {"64:ff9b:1::1", false},
        {"2002::1", false},        {"5f00::1", false},      {"100::1", false},
        {"100:0:0:1::1", false},   {"100:0:0:2::1", true},  {"::ffff:8.8.8.8", false},
        {"2620:4f:8000::1", true},
    };
    for (const G& g : cases) {
        IpAddr a = IpAddr::from_str(Str(g.addr, std::char_traits<char>::length(g.addr))).value();
        EXPECT_EQ(a.is_global(), g.global) << g.addr;
    }
    // The scope is the last hex digit of the first group: ff0e gives e, which is Global, and ff00
    // gives 0, which maps to none.
    EXPECT_EQ(Ipv6Addr::from_str("ff0e::1").value().multicast_scope().value(), Ipv6MulticastScope::Global);
    EXPECT_TRUE(Ipv6Addr::from_str("ff00::1").value().multicast_scope().is_none());
}

}  // namespace
