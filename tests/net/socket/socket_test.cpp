// TCP and UDP sockets and the socket layer under them, against Python's
// sockets and socat: data both ways, addresses, options read back by
// Python's getsockopt on the same descriptor, time-outs, errors, the Debug
// forms and descriptor ownership.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "peer.hpp"
#include "zel/system/net/tcp.hpp"
#include "zel/system/net/udp.hpp"
#include "zel/system/panic/catch_unwind.hpp"

using namespace net_test;
using zel::Bytes;
using zel::BytesMut;
using zel::None;
using zel::Option;
using zel::u16;
using zel::u32;
using zel::u64;
using zel::u8;
using zel::usize;
using zel::io::ErrorKind;
using zel::net::Ipv4Addr;
using zel::net::Ipv6Addr;
using zel::net::SocketAddr;
using zel::net::TcpListener;
using zel::net::TcpStream;
using zel::net::UdpSocket;
using zel::time::Duration;
namespace sock = zel::sys::net::connection::socket;

namespace {

SocketAddr loopback(u16 port = 0) { return SocketAddr(zel::net::IpAddr(Ipv4Addr::LOCALHOST()), port); }
SocketAddr loopback6(u16 port = 0) { return SocketAddr(zel::net::IpAddr(Ipv6Addr::LOCALHOST()), port); }
int os_code(const zel::io::Error& e) { return e.raw_os_error().is_some() ? e.raw_os_error().value() : -1; }
// The panic message of f, or "<no panic>".
std::string panic_of(const std::function<void()>& f) {
    auto r = zel::catch_unwind(f);
    if (!r.is_err()) return "<no panic>";
    zel::Str t = r.error().text();
    return std::string(t.chars, t.len);
}
Bytes bytes(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }

bool ipv6_loopback() {
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

std::string read_all(const TcpStream& s) {
    zel::vec::Vec<u8> v;
    auto r = s.read_to_end(&v);
    EXPECT_TRUE(r.is_ok());
    return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// A Python TCP server on 127.0.0.1 (or ::1) that prints its port, accepts
// one connection, prints the peer's view (its own address and the
// client's), then runs `body` with the connection as c.
std::string py_server(const std::string& body, bool v6 = false) {
    std::string fam = v6 ? "socket.AF_INET6" : "socket.AF_INET";
    std::string host = v6 ? "'::1'" : "'127.0.0.1'";
    return "import socket, struct, sys, time\n"
           "l = socket.socket(" +
           fam +
           ")\n"
           "l.bind((" +
           host +
           ", 0)); l.listen(1)\n"
           "print(l.getsockname()[1])\n"
           "c, a = l.accept()\n"
           "print(c.getsockname()[1], a[1])\n" +
           body;
}

// TCP: connect to a Python server, write, read its answer to the end;
// the addresses each side sees agree.
TEST(Tcp, ConnectToPythonEchoBothFamilies) {
    for (bool v6 : {false, true}) {
        if (v6 && !ipv6_loopback()) {
            GTEST_LOG_(INFO) << "no IPv6 loopback on this machine: the ::1 case is skipped";
            continue;
        }
        Python py(py_server("d = c.recv(100)\nc.sendall(d.upper())\nc.close()\n", v6));
        u16 port = static_cast<u16>(std::stoi(py.line()));
        auto s = TcpStream::connect(v6 ? loopback6(port) : loopback(port));
        ASSERT_TRUE(s.is_ok()) << debug(s.error());
        std::string ports = py.line();  // server port, client port
        u16 local = s.value().local_addr().value().port();
        EXPECT_EQ(ports, std::to_string(port) + " " + std::to_string(local));
        EXPECT_EQ(s.value().peer_addr().value(), v6 ? loopback6(port) : loopback(port));
        ASSERT_TRUE(s.value().write_all(bytes("hello")).is_ok());
        EXPECT_EQ(read_all(s.value()), "HELLO");
        EXPECT_EQ(py.wait(), 0);
    }
}

// The generic connect tries each address in turn: a refused first
// address, then one that listens.
TEST(Tcp, ConnectTriesEachAddress) {
    Python py(py_server("c.close()\n"));
    u16 port = static_cast<u16>(std::stoi(py.line()));
    // A port nobody listens on: bound by Python and closed again.
    u16 closed = static_cast<u16>(std::stoi(
        python_output("import socket\ns = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\n")));
    SocketAddr list[2] = {loopback(closed), loopback(port)};
    auto s = TcpStream::connect(zel::Slice<const SocketAddr>(list, 2));
    ASSERT_TRUE(s.is_ok()) << debug(s.error());
    EXPECT_EQ(s.value().peer_addr().value().port(), port);
    EXPECT_EQ(py.line(), std::to_string(port) + " " + std::to_string(s.value().local_addr().value().port()));
    auto none = TcpStream::connect(zel::Slice<const SocketAddr>(list, 0));
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(show(none.error()), "could not resolve to any addresses");
}

// Connection refused, reported by connect and by connect_timeout (either
// directly or as the SO_ERROR after poll).
TEST(Tcp, RefusedBothWays) {
    u16 closed = static_cast<u16>(std::stoi(
        python_output("import socket\ns = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\n")));
    auto a = TcpStream::connect(loopback(closed));
    ASSERT_TRUE(a.is_err());
    EXPECT_EQ(os_code(a.error()), ECONNREFUSED);
    EXPECT_EQ(a.error().kind(), ErrorKind::ConnectionRefused);
    auto b = TcpStream::connect_timeout(loopback(closed), Duration::from_secs(5));
    ASSERT_TRUE(b.is_err());
    EXPECT_EQ(os_code(b.error()), ECONNREFUSED);
}

// A loopback connect is still in progress when connect returns, so a zero
// time-out is refused then; a real one connects.
TEST(Tcp, ConnectTimeoutLoopback) {
    Python py(
        "import socket\n"
        "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(2); print(l.getsockname()[1])\n"
        "for i in range(2):\n"
        "    c, a = l.accept(); print(len(c.recv(1))); c.close()\n");
    u16 port = static_cast<u16>(std::stoi(py.line()));
    auto z = TcpStream::connect_timeout(loopback(port), Duration::zero());
    if (z.is_err()) {
        EXPECT_EQ(show(z.error()), "cannot set a 0 duration timeout");
        EXPECT_EQ(z.error().kind(), ErrorKind::InvalidInput);
        EXPECT_EQ(py.line(), "0");  // the attempt was under way, and is closed
    } else {
        // An immediate connection: the zero time-out was never looked at.
        EXPECT_TRUE(z.value().write_all(bytes("x")).is_ok());
        EXPECT_EQ(py.line(), "1");
    }
    auto s = TcpStream::connect_timeout(loopback(port), Duration::from_secs(5));
    ASSERT_TRUE(s.is_ok()) << debug(s.error());
    // Blocking again afterwards.
    EXPECT_EQ(fcntl(s.value().as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(s.value().write_all(bytes("x")).is_ok());
    if (z.is_err()) {
        EXPECT_EQ(py.line(), "1");
    }
}

// A peer that resets the connection while we write: the error comes back
// (reset or broken pipe), and no SIGPIPE ends the process.
TEST(Tcp, PeerResetsMidWrite) {
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    Python py(
        py_server("c.recv(10)\n"
                  "c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
                  "c.close()\nprint('reset')\n"));
    u16 port = static_cast<u16>(std::stoi(py.line()));
    auto s = TcpStream::connect(loopback(port));
    ASSERT_TRUE(s.is_ok());
    py.line();
    ASSERT_TRUE(s.value().write_all(bytes("0123456789")).is_ok());
    ASSERT_EQ(py.line(), "reset");
    std::string chunk(65536, 'x');
    zel::io::IoResult<usize> r = zel::io::IoResult<usize>::ok(0);
    for (int i = 0; i < 1000; ++i) {
        r = s.value().write(bytes(chunk));
        if (r.is_err()) break;
    }
    ASSERT_TRUE(r.is_err());
    ErrorKind k = r.error().kind();
    EXPECT_TRUE(k == ErrorKind::ConnectionReset || k == ErrorKind::BrokenPipe) << debug(r.error());
    sigaction(SIGPIPE, &old, nullptr);
}

// Listener, accept, incoming, with socat and Python as the clients; the
// peer address accept reports is the client's own.
TEST(Tcp, ListenerAcceptsSocatAndPython) {
    ASSERT_TRUE(have_tool("socat")) << "socat is needed (tools/deps.sh test)";
    auto l = TcpListener::bind("127.0.0.1:0");
    ASSERT_TRUE(l.is_ok()) << debug(l.error());
    u16 port = l.value().local_addr().value().port();
    std::string cmd = "printf ping | socat -t 5 - TCP:127.0.0.1:" + std::to_string(port);
    std::string socat_out;
    std::thread client([&] { socat_out = zel_test::capture_output(cmd); });
    auto a = l.value().accept();
    ASSERT_TRUE(a.is_ok());
    EXPECT_EQ(a.value().addr.ip(), loopback().ip());
    std::string got(4, '\0');
    ASSERT_TRUE(a.value().stream.read_exact(BytesMut(reinterpret_cast<u8*>(got.data()), 4)).is_ok());
    EXPECT_EQ(got, "ping");
    ASSERT_TRUE(a.value().stream.write_all(bytes("pong")).is_ok());
    ASSERT_TRUE(a.value().stream.shutdown(zel::net::Shutdown::Write).is_ok());
    client.join();
    EXPECT_EQ(socat_out, "pong");

    // Two Python clients through incoming(), then one through the owning
    // into_incoming().
    Python py(
        "import socket, sys\n"
        "for i in range(2):\n"
        "    c = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
        "    print(c.getsockname()[1]); c.sendall(b'n%d' % i); c.close()\n",
        {std::to_string(port)});
    auto inc = l.value().incoming();
    for (int i = 0; i < 2; ++i) {
        auto s = inc.next();
        ASSERT_TRUE(s.is_some() && s.value().is_ok());
        EXPECT_EQ(std::to_string(s.value().value().peer_addr().value().port()), py.line());
        EXPECT_EQ(read_all(s.value().value()), "n" + std::to_string(i));
    }
    Python last(
        "import socket, sys\n"
        "c = socket.create_connection(('127.0.0.1', int(sys.argv[1]))); c.sendall(b'last'); c.close()\n",
        {std::to_string(port)});
    zel::net::IntoIncoming owned = std::move(l.value()).into_incoming();
    auto s = owned.next();
    ASSERT_TRUE(s.is_some() && s.value().is_ok());
    EXPECT_EQ(read_all(s.value().value()), "last");
}

// peek leaves the data; vectored reads and writes; nonblocking reads say
// WouldBlock; shutdown(Write) gives the peer its end of file.
TEST(Tcp, PeekVectoredNonblockingShutdown) {
    Python py(
        py_server("c.sendall(b'abcdef')\n"
                  "d = b''\n"
                  "while True:\n"
                  "    x = c.recv(100)\n"
                  "    if not x: break\n"
                  "    d += x\n"
                  "print(d.decode())\n"));
    u16 port = static_cast<u16>(std::stoi(py.line()));
    auto s = TcpStream::connect(loopback(port));
    ASSERT_TRUE(s.is_ok());
    py.line();
    const TcpStream& t = s.value();
    char pk[6];
    usize n = 0;
    while (n < 6) {  // until all six have arrived; peeking takes none away
        auto r = t.peek(BytesMut(reinterpret_cast<u8*>(pk), 6));
        ASSERT_TRUE(r.is_ok());
        n = r.value();
    }
    EXPECT_EQ(std::string(pk, 6), "abcdef");
    char a[2], b[4];
    zel::io::IoSliceMut v[2] = {zel::io::IoSliceMut(BytesMut(reinterpret_cast<u8*>(a), 2)),
                                zel::io::IoSliceMut(BytesMut(reinterpret_cast<u8*>(b), 4))};
    auto rv = t.read_vectored(zel::Slice<zel::io::IoSliceMut>(v, 2));
    ASSERT_TRUE(rv.is_ok());
    EXPECT_EQ(rv.value(), 6u);
    EXPECT_EQ(std::string(a, 2) + std::string(b, 4), "abcdef");
    ASSERT_TRUE(t.set_nonblocking(true).is_ok());
    char c;
    auto wb = t.read(BytesMut(reinterpret_cast<u8*>(&c), 1));
    ASSERT_TRUE(wb.is_err());
    EXPECT_EQ(wb.error().kind(), ErrorKind::WouldBlock);
    ASSERT_TRUE(t.set_nonblocking(false).is_ok());
    zel::io::IoSlice w[2] = {zel::io::IoSlice(bytes("vec")), zel::io::IoSlice(bytes("tor"))};
    auto wr = t.write_vectored(zel::Slice<const zel::io::IoSlice>(w, 2));
    ASSERT_TRUE(wr.is_ok());
    EXPECT_EQ(wr.value(), 6u);
    ASSERT_TRUE(t.shutdown(zel::net::Shutdown::Write).is_ok());
    EXPECT_EQ(py.line(), "vector");
}

// Python's getsockopt on the same descriptor: what the option setters
// stored, and what our getters read.
struct OptCase {
    const char* name;
    std::function<bool(const sock::Socket&)> set;  // true when the setter succeeded
    std::function<long(const sock::Socket&)> get;  // our getter's answer
    const char* level;
    const char* option;
    long expected;
};

std::string py_getsockopt(int fd, const std::string& level, const std::string& option, int size = 0) {
    std::string call = "s.getsockopt(" + level + ", " + option + (size ? ", " + std::to_string(size) : "") + ")";
    return python_output("import socket, struct\ns = socket.socket(fileno=" + std::to_string(fd) + ")\n" +
                             "v = " + call +
                             "\nprint(v if isinstance(v, int) else struct.unpack('ll' if len(v) == 16 else 'ii', v))\n"
                             "s.detach()\n",
                         {fd});
}

TEST(Options, ReadBackByPython) {
    // IPV6_V6ONLY can change only before bind.
    zel::io::IoResult<sock::Socket> l6 = sock::Socket::new_(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(l6.is_ok());
    zel::io::IoResult<TcpListener> l =
        zel::io::IoResult<TcpListener>::ok(TcpListener::from_inner(std::move(l6.value()).into_inner()));
    auto u = UdpSocket::bind(loopback(0));
    ASSERT_TRUE(u.is_ok());
    auto lt = TcpListener::bind(loopback(0));
    ASSERT_TRUE(lt.is_ok());
    auto st = TcpStream::connect(lt.value().local_addr().value());
    ASSERT_TRUE(st.is_ok());
    const sock::Socket& ts = st.value().socket();
    const sock::Socket& us = u.value().socket();
    auto b = [](zel::io::IoResult<zel::Unit> r) { return r.is_ok(); };
    std::vector<std::pair<const sock::Socket*, OptCase>> cases = {
        {&ts,
         {"nodelay", [&](auto& s) { return b(s.set_nodelay(true)); }, [](auto& s) { return long(s.nodelay().value()); },
          "socket.IPPROTO_TCP", "socket.TCP_NODELAY", 1}},
        {&ts,
         {"quickack", [&](auto& s) { return b(s.set_quickack(false)); },
          [](auto& s) { return long(s.quickack().value()); }, "socket.IPPROTO_TCP", "socket.TCP_QUICKACK", 0}},
        {&ts,
         {"ttl", [&](auto&) { return b(st.value().set_ttl(33)); },
          [&](auto&) { return long(st.value().ttl().value()); }, "socket.IPPROTO_IP", "socket.IP_TTL", 33}},
        {&us,
         {"broadcast", [&](auto&) { return b(u.value().set_broadcast(true)); },
          [&](auto&) { return long(u.value().broadcast().value()); }, "socket.SOL_SOCKET", "socket.SO_BROADCAST", 1}},
        {&us,
         {"multicast_loop_v4", [&](auto&) { return b(u.value().set_multicast_loop_v4(false)); },
          [&](auto&) { return long(u.value().multicast_loop_v4().value()); }, "socket.IPPROTO_IP",
          "socket.IP_MULTICAST_LOOP", 0}},
        {&us,
         {"multicast_ttl_v4", [&](auto&) { return b(u.value().set_multicast_ttl_v4(255)); },
          [&](auto&) { return long(u.value().multicast_ttl_v4().value()); }, "socket.IPPROTO_IP",
          "socket.IP_MULTICAST_TTL", 255}},
        {&us,
         {"udp ttl", [&](auto&) { return b(u.value().set_ttl(7)); },
          [&](auto&) { return long(u.value().ttl().value()); }, "socket.IPPROTO_IP", "socket.IP_TTL", 7}},
    };
    if (l.is_ok()) {
        const sock::Socket& ls = l.value().socket();
        cases.push_back({&ls,
                         {"only_v6", [&](auto&) { return b(l.value().set_only_v6(true)); },
                          [&](auto&) { return long(l.value().only_v6().value()); }, "socket.IPPROTO_IPV6",
                          "socket.IPV6_V6ONLY", 1}});
    }
    // deferaccept on a listener: the kernel keeps it in retransmission
    // periods, so Python reads back a rounded value of at least the seconds.
    ASSERT_TRUE(lt.value().socket().set_deferaccept(5).is_ok());
    long defer = std::stol(py_getsockopt(lt.value().as_raw_fd(), "socket.IPPROTO_TCP", "socket.TCP_DEFER_ACCEPT"));
    EXPECT_GE(defer, 5);
    EXPECT_EQ(static_cast<long>(lt.value().socket().deferaccept().value()), defer);

    for (auto& [s, c] : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.set(*s));
        EXPECT_EQ(py_getsockopt(s->as_raw_fd(), c.level, c.option), std::to_string(c.expected) + "\n");
        EXPECT_EQ(c.get(*s), c.expected);
    }
}

// Read and write time-outs: the values stored, as Python reads them back
// (the kernel keeps clock ticks: compare within one tick of 10 ms), and our
// getter agreeing with Python exactly; zero is refused and changes nothing.
TEST(Options, TimeoutsAndLinger) {
    auto u = UdpSocket::bind(loopback(0));
    ASSERT_TRUE(u.is_ok());
    const UdpSocket& s = u.value();
    int fd = s.as_raw_fd();
    struct Case {
        Option<Duration> d;
        long secs, usecs;
    } cases[] = {
        {Option<Duration>(Duration::from_nanos(500)), 0, 1},
        {Option<Duration>(Duration::new_(1, 500000000)), 1, 500000},
        {Option<Duration>(Duration::new_(3, 999)), 3, 0},
        {None, 0, 0},
    };
    for (bool write : {false, true}) {
        const char* opt = write ? "socket.SO_SNDTIMEO" : "socket.SO_RCVTIMEO";
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(opt) + " " + (c.d.is_some() ? debug(c.d.value()) : "none"));
            ASSERT_TRUE((write ? s.set_write_timeout(c.d) : s.set_read_timeout(c.d)).is_ok());
            std::string py = py_getsockopt(fd, "socket.SOL_SOCKET", opt, 16);
            long ps = 0, pu = 0;
            ASSERT_EQ(sscanf(py.c_str(), "(%ld, %ld)", &ps, &pu), 2) << py;
            long want = c.secs * 1000000 + c.usecs, got = ps * 1000000 + pu;
            EXPECT_GE(got, want);
            EXPECT_LE(got, want + (want == 0 ? 0 : 10000));
            auto ours = write ? s.write_timeout() : s.read_timeout();
            ASSERT_TRUE(ours.is_ok());
            if (got == 0) {
                EXPECT_TRUE(ours.value().is_none());
            } else {
                ASSERT_TRUE(ours.value().is_some());
                EXPECT_EQ(ours.value().value(), Duration::new_(u64(ps), u32(pu) * 1000));
            }
        }
        ASSERT_TRUE((write ? s.set_write_timeout(Option<Duration>(Duration::from_secs(2)))
                           : s.set_read_timeout(Option<Duration>(Duration::from_secs(2))))
                        .is_ok());
        auto z = write ? s.set_write_timeout(Option<Duration>(Duration::zero()))
                       : s.set_read_timeout(Option<Duration>(Duration::zero()));
        ASSERT_TRUE(z.is_err());
        EXPECT_EQ(show(z.error()), "cannot set a 0 duration timeout");
        EXPECT_EQ(z.error().kind(), ErrorKind::InvalidInput);
        EXPECT_EQ(py_getsockopt(fd, "socket.SOL_SOCKET", opt, 16), "(2, 0)\n");
    }

    // A read time-out ends a read that gets nothing.
    ASSERT_TRUE(s.set_read_timeout(Option<Duration>(Duration::from_millis(50))).is_ok());
    u8 buf[4];
    auto r = s.recv(BytesMut(buf, 4));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::WouldBlock);

    // Linger on a TCP socket: whole seconds, clamped to 2^31 - 1.
    auto l = TcpListener::bind(loopback(0));
    auto t = TcpStream::connect(l.value().local_addr().value());
    ASSERT_TRUE(t.is_ok());
    int tfd = t.value().as_raw_fd();
    struct L {
        Option<Duration> d;
        const char* py;
        Option<Duration> back;
    } lingers[] = {
        {Option<Duration>(Duration::new_(5, 700000000)), "(1, 5)\n", Option<Duration>(Duration::from_secs(5))},
        {Option<Duration>(Duration::from_secs(u64(1) << 40)), "(1, 2147483647)\n",
         Option<Duration>(Duration::from_secs(2147483647))},
        {Option<Duration>(Duration::zero()), "(1, 0)\n", Option<Duration>(Duration::zero())},
        {None, "(0, 0)\n", None},
    };
    for (auto& c : lingers) {
        ASSERT_TRUE(t.value().set_linger(c.d).is_ok());
        EXPECT_EQ(py_getsockopt(tfd, "socket.SOL_SOCKET", "socket.SO_LINGER", 8), c.py);
        EXPECT_EQ(debug(t.value().linger().value()), debug(c.back));
    }
}

// UDP against a Python peer: send_to/recv_from with the sender's address,
// peek_from, connect with send/recv; take_error after an ICMP refusal.
TEST(Udp, PythonPeer) {
    Python py(
        "import socket\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\n"
        "for i in range(2):\n"
        "    d, a = s.recvfrom(100); print(a[1]); s.sendto(d.upper(), a)\n");
    u16 port = static_cast<u16>(std::stoi(py.line()));
    auto u = UdpSocket::bind("127.0.0.1:0");
    ASSERT_TRUE(u.is_ok());
    const UdpSocket& s = u.value();
    auto sent = s.send_to(bytes("hello"), loopback(port));
    ASSERT_TRUE(sent.is_ok());
    EXPECT_EQ(sent.value(), 5u);
    EXPECT_EQ(py.line(), std::to_string(s.local_addr().value().port()));
    u8 buf[16];
    auto pk = s.peek_from(BytesMut(buf, 16));
    ASSERT_TRUE(pk.is_ok());
    EXPECT_EQ(pk.value().from, loopback(port));
    auto rf = s.recv_from(BytesMut(buf, 16));
    ASSERT_TRUE(rf.is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), rf.value().len), "HELLO");
    EXPECT_EQ(rf.value().from, loopback(port));
    auto nowhere = s.send_to(bytes("x"), zel::Slice<const SocketAddr>(nullptr, 0));
    ASSERT_TRUE(nowhere.is_err());
    EXPECT_EQ(show(nowhere.error()), "no addresses to send data to");
    EXPECT_EQ(nowhere.error().kind(), ErrorKind::InvalidInput);

    ASSERT_TRUE(s.connect(loopback(port)).is_ok());
    EXPECT_EQ(s.peer_addr().value(), loopback(port));
    ASSERT_TRUE(s.send(bytes("again")).is_ok());
    py.line();
    auto rv = s.recv(BytesMut(buf, 16));
    ASSERT_TRUE(rv.is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), rv.value()), "AGAIN");
    EXPECT_EQ(py.wait(), 0);

    // Python is gone: the port is closed, and the refusal is left pending.
    EXPECT_TRUE(s.take_error().value().is_none());
    ASSERT_TRUE(s.send(bytes("x")).is_ok());
    usleep(100000);
    auto e = s.take_error();
    ASSERT_TRUE(e.is_ok());
    ASSERT_TRUE(e.value().is_some());
    EXPECT_EQ(os_code(e.value().value()), ECONNREFUSED);
    EXPECT_TRUE(s.take_error().value().is_none());
}

// Multicast membership records, judged by the kernel: a group joined on
// an interface cannot be joined twice (EADDRINUSE) and one left cannot be
// left again (EADDRNOTAVAIL); a unicast group is no group (EINVAL).
TEST(Udp, MulticastMembership) {
    auto u = UdpSocket::bind(loopback(0));
    ASSERT_TRUE(u.is_ok());
    Ipv4Addr group(239, 1, 2, 3), lo = Ipv4Addr::LOCALHOST();
    ASSERT_TRUE(u.value().join_multicast_v4(group, lo).is_ok());
    auto again = u.value().join_multicast_v4(group, lo);
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(os_code(again.error()), EADDRINUSE);
    ASSERT_TRUE(u.value().leave_multicast_v4(group, lo).is_ok());
    auto gone = u.value().leave_multicast_v4(group, lo);
    ASSERT_TRUE(gone.is_err());
    EXPECT_EQ(os_code(gone.error()), EADDRNOTAVAIL);
    auto unicast = u.value().join_multicast_v4(Ipv4Addr(10, 0, 0, 1), lo);
    ASSERT_TRUE(unicast.is_err());
    EXPECT_EQ(os_code(unicast.error()), EINVAL);
    if (!ipv6_loopback()) {
        GTEST_LOG_(INFO) << "no IPv6 loopback on this machine: the IPv6 membership case is skipped";
        return;
    }
    auto u6 = UdpSocket::bind(loopback6(0));
    ASSERT_TRUE(u6.is_ok());
    Ipv6Addr g6(0xff02, 0, 0, 0, 0, 0, 1, 3);
    u32 lo_index = 1;  // the loopback interface is always the first
    ASSERT_TRUE(u6.value().join_multicast_v6(g6, lo_index).is_ok());
    auto again6 = u6.value().join_multicast_v6(g6, lo_index);
    ASSERT_TRUE(again6.is_err());
    EXPECT_EQ(os_code(again6.error()), EADDRINUSE);
    ASSERT_TRUE(u6.value().leave_multicast_v6(g6, lo_index).is_ok());
    auto gone6 = u6.value().leave_multicast_v6(g6, lo_index);
    ASSERT_TRUE(gone6.is_err());
    EXPECT_EQ(os_code(gone6.error()), EADDRNOTAVAIL);
    ASSERT_TRUE(u6.value().set_multicast_loop_v6(false).is_ok());
    EXPECT_EQ(py_getsockopt(u6.value().as_raw_fd(), "socket.IPPROTO_IPV6", "socket.IPV6_MULTICAST_LOOP"), "0\n");
    EXPECT_FALSE(u6.value().multicast_loop_v6().value());
}

// UDP with socat as the sender.
TEST(Udp, SocatSender) {
    ASSERT_TRUE(have_tool("socat")) << "socat is needed (tools/deps.sh test)";
    auto u = UdpSocket::bind(loopback(0));
    ASSERT_TRUE(u.is_ok());
    u16 port = u.value().local_addr().value().port();
    ASSERT_EQ(system(("printf datagram | socat -u - UDP-SENDTO:127.0.0.1:" + std::to_string(port)).c_str()), 0);
    u8 buf[32];
    ASSERT_TRUE(u.value().set_read_timeout(Option<Duration>(Duration::from_secs(5))).is_ok());
    auto r = u.value().recv_from(BytesMut(buf, 32));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), r.value().len), "datagram");
    EXPECT_EQ(r.value().from.ip(), loopback().ip());
}

// Descriptors: close-on-exec everywhere, try_clone at 3 or above even when
// 0-2 are free, OwnedFd round trips, "fd != -1".
TEST(Descriptors, CloexecCloneOwnership) {
    auto l = TcpListener::bind(loopback(0));
    auto u = UdpSocket::bind(loopback(0));
    auto t = TcpStream::connect(l.value().local_addr().value());
    auto a = l.value().accept();
    auto p = sock::Socket::new_pair(SOCK_STREAM);
    ASSERT_TRUE(l.is_ok() && u.is_ok() && t.is_ok() && a.is_ok() && p.is_ok());
    for (int fd : {l.value().as_raw_fd(), u.value().as_raw_fd(), t.value().as_raw_fd(), a.value().stream.as_raw_fd(),
                   p.value().first.as_raw_fd(), p.value().second.as_raw_fd()})
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    // The pair is connected both ways.
    ASSERT_TRUE(p.value().first.write(bytes("p")).is_ok());
    u8 byte = 0;
    ASSERT_TRUE(p.value().second.read(BytesMut(&byte, 1)).is_ok());
    EXPECT_EQ(byte, 'p');

    // In a child with 0, 1 and 2 closed, each type's try_clone lands at 3+.
    pid_t pid = fork();
    if (pid == 0) {
        close(0);
        close(1);
        close(2);
        int lowest = 1000;
        for (int i = 0; i < 3; ++i) {
            auto c1 = t.value().try_clone();
            auto c2 = l.value().try_clone();
            auto c3 = u.value().try_clone();
            if (c1.is_err() || c2.is_err() || c3.is_err()) _exit(2);
            for (int fd : {c1.value().as_raw_fd(), c2.value().as_raw_fd(), c3.value().as_raw_fd()})
                lowest = fd < lowest ? fd : lowest;
            if (!(fcntl(c1.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC)) _exit(4);
            (void)c1.value().into_raw_fd();  // leak, so the next round cannot reuse it
        }
        _exit(lowest >= 3 ? 0 : 3);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

    // A clone shares the connection.
    auto c = t.value().try_clone();
    ASSERT_TRUE(c.is_ok());
    EXPECT_NE(c.value().as_raw_fd(), t.value().as_raw_fd());
    ASSERT_TRUE(c.value().write_all(bytes("via clone")).is_ok());
    char got[9];
    ASSERT_TRUE(a.value().stream.read_exact(BytesMut(reinterpret_cast<u8*>(got), 9)).is_ok());
    EXPECT_EQ(std::string(got, 9), "via clone");

    // OwnedFd round trip keeps the descriptor and the connection.
    int n = t.value().as_raw_fd();
    zel::os::fd::OwnedFd o = zel::os::fd::OwnedFd::from(std::move(t.value()));
    EXPECT_EQ(o.as_raw_fd(), n);
    TcpStream back = o.into<TcpStream>();
    EXPECT_EQ(back.as_raw_fd(), n);
    EXPECT_TRUE(back.peer_addr().is_ok());
    EXPECT_EQ(panic_of([] { (void)TcpStream::from_raw_fd(-1); }), "fd != -1");
    EXPECT_EQ(panic_of([] { (void)TcpListener::from_raw_fd(-1); }), "fd != -1");
    EXPECT_EQ(panic_of([] { (void)UdpSocket::from_raw_fd(-1); }), "fd != -1");
}

// Debug forms: the fields present when their queries succeed, the
// addresses as Python reports them.
TEST(Debug, Forms) {
    Python py(py_server("c.recv(1)\n"));
    u16 port = static_cast<u16>(std::stoi(py.line()));
    auto s = TcpStream::connect(loopback(port));
    ASSERT_TRUE(s.is_ok());
    std::string ports = py.line();
    std::string client = ports.substr(ports.find(' ') + 1);
    EXPECT_EQ(debug(s.value()), "TcpStream { addr: 127.0.0.1:" + client + ", peer: 127.0.0.1:" + std::to_string(port) +
                                    ", fd: " + std::to_string(s.value().as_raw_fd()) + " }");
    auto l = TcpListener::bind(loopback(0));
    EXPECT_EQ(debug(l.value()),
              "TcpListener { addr: 127.0.0.1:" + std::to_string(l.value().local_addr().value().port()) +
                  ", fd: " + std::to_string(l.value().as_raw_fd()) + " }");
    auto u = UdpSocket::bind(loopback(0));
    EXPECT_EQ(debug(u.value()), "UdpSocket { addr: 127.0.0.1:" + std::to_string(u.value().local_addr().value().port()) +
                                    ", fd: " + std::to_string(u.value().as_raw_fd()) + " }");
    // Not connected: no peer.
    zel::io::IoResult<sock::Socket> raw = sock::Socket::new_(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(raw.is_ok());
    int rfd = raw.value().as_raw_fd();
    TcpStream lone = TcpStream::from_inner(std::move(raw.value()).into_inner());
    EXPECT_EQ(debug(lone), "TcpStream { addr: 0.0.0.0:0, fd: " + std::to_string(rfd) + " }");
    // A Unix socket has no IP address: only the descriptor.
    auto pr = sock::Socket::new_pair(SOCK_DGRAM);
    int ufd = pr.value().first.as_raw_fd();
    UdpSocket unix_one = UdpSocket::from_inner(std::move(pr.value().first).into_inner());
    EXPECT_EQ(debug(unix_one), "UdpSocket { fd: " + std::to_string(ufd) + " }");
    auto la = unix_one.local_addr();
    ASSERT_TRUE(la.is_err());
    EXPECT_EQ(show(la.error()), "invalid argument");
    EXPECT_EQ(la.error().kind(), ErrorKind::InvalidInput);
    if (ipv6_loopback()) {
        auto l6 = TcpListener::bind("[::1]:0");
        ASSERT_TRUE(l6.is_ok());
        EXPECT_EQ(debug(l6.value()),
                  "TcpListener { addr: [::1]:" + std::to_string(l6.value().local_addr().value().port()) +
                      ", fd: " + std::to_string(l6.value().as_raw_fd()) + " }");
    }
}

// A C record shorter than its family needs panics with the assertion's text.
TEST(Conversion, ShortRecordsPanic) {
    sockaddr_storage st{};
    st.ss_family = AF_INET;
    EXPECT_EQ(panic_of([&] { (void)sock::socket_addr_from_c(&st, 15); }),
              "assertion failed: len >= size_of::<c::sockaddr_in>()");
    st.ss_family = AF_INET6;
    EXPECT_EQ(panic_of([&] { (void)sock::socket_addr_from_c(&st, 27); }),
              "assertion failed: len >= size_of::<c::sockaddr_in6>()");
    // Both directions through the C records, field by field.
    SocketAddr v6 = SocketAddr(zel::net::SocketAddrV6(Ipv6Addr(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1), 443, 7, 3));
    sock::CAddr c = sock::socket_addr_to_c(v6);
    ASSERT_EQ(c.len, 28u);
    EXPECT_EQ(c.repr.v6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(c.repr.v6.sin6_port), 443);
    EXPECT_EQ(c.repr.v6.sin6_flowinfo, 7u);
    EXPECT_EQ(c.repr.v6.sin6_scope_id, 3u);
    EXPECT_EQ(c.repr.v6.sin6_addr.s6_addr[1], 0x01);
    EXPECT_EQ(sock::socket_addr_from_c(&c.repr, c.len).value(), v6);
    sock::CAddr c4 = sock::socket_addr_to_c(SocketAddr(zel::net::IpAddr(Ipv4Addr(10, 1, 2, 3)), 8080));
    ASSERT_EQ(c4.len, 16u);
    EXPECT_EQ(c4.repr.v4.sin_addr.s_addr, inet_addr("10.1.2.3"));
    EXPECT_EQ(ntohs(c4.repr.v4.sin_port), 8080);
}

}  // namespace
