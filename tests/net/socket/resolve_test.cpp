// Addresses from texts and pairs, getaddrinfo (Python's getaddrinfo as the
// oracle, strace to see which texts resolve at all), the environment lock
// around it, the host name, and the probes run under strace or in a
// network namespace of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer.hpp"
#include "support/outcome.hpp"
#include "zel/system/env/env.hpp"
#include "zel/system/net/net.hpp"

using namespace net_test;
using zel::u16;
using zel::usize;
using zel::io::ErrorKind;

namespace {

std::string addrs_text(const zel::io::IoResult<zel::net::Addrs>& r) {
    if (r.is_err()) return "error: " + show(r.error());
    std::string s;
    for (usize i = 0; i < r.value().len(); ++i) s += show(r.value()[i]) + "\n";
    return s;
}

// Python's getaddrinfo for stream sockets, as "address:port" lines.
std::string python_resolve(const std::string& host, u16 port) {
    return python_output(
        "import socket\n"
        "for f, t, p, c, a in socket.getaddrinfo('" +
        host + "', " + std::to_string(port) +
        ", type=socket.SOCK_STREAM):\n"
        "    print(('[%s]:%d' if f == socket.AF_INET6 else '%s:%d') % (a[0], a[1]))\n");
}

// Texts: literals, host:port split at the last ':', and the errors.
TEST(Resolve, Texts) {
    struct Case {
        const char* text;
        const char* want;  // nullptr: Python's getaddrinfo decides
        const char* host;
        u16 port;
    } cases[] = {
        {"127.0.0.1:80", "127.0.0.1:80\n", nullptr, 0},
        {"[::1]:80", "[::1]:80\n", nullptr, 0},
        {"[fe80::1%2]:443", "[fe80::1%2]:443\n", nullptr, 0},
        {"1.2.3.4:0080", "1.2.3.4:80\n", nullptr, 0},
        {"::1:80", nullptr, "::1", 80},  // not a literal: host ::1, port 80
        {"localhost:80", nullptr, "localhost", 80},
        {"localhost:+8080", nullptr, "localhost", 8080},
        {"no-colon", "error: invalid socket address", nullptr, 0},
        {"", "error: invalid socket address", nullptr, 0},
        {"localhost:", "error: invalid port value", nullptr, 0},
        {"localhost:99999", "error: invalid port value", nullptr, 0},
        {"localhost:65536", "error: invalid port value", nullptr, 0},
        {"localhost:-1", "error: invalid port value", nullptr, 0},
        {"localhost:+", "error: invalid port value", nullptr, 0},
        {"localhost:8 0", "error: invalid port value", nullptr, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = zel::net::to_socket_addrs(zel::Str(c.text, strlen(c.text)));
        std::string want = c.want ? c.want : python_resolve(c.host, c.port);
        EXPECT_EQ(addrs_text(r), want);
        if (r.is_err()) {
            EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
        }
    }
}

TEST(Resolve, PairsAndLookupHost) {
    auto p = zel::net::to_socket_addrs(std::pair<const char*, u16>("10.0.0.1", 8080));
    EXPECT_EQ(addrs_text(p), "10.0.0.1:8080\n");
    auto p6 = zel::net::to_socket_addrs(std::pair<const char*, u16>("::1", 9));
    EXPECT_EQ(addrs_text(p6), "[::1]:9\n");
    auto lh = zel::net::to_socket_addrs(std::pair<const char*, u16>("localhost", 7));
    EXPECT_EQ(addrs_text(lh), python_resolve("localhost", 7));
    auto ip = zel::net::to_socket_addrs(std::pair<zel::net::Ipv4Addr, u16>(zel::net::Ipv4Addr(1, 2, 3, 4), 5));
    EXPECT_EQ(addrs_text(ip), "1.2.3.4:5\n");

    // A NUL in the host, short (on the stack) and long (on the heap).
    std::string shorter("bad\0host", 8);
    std::string longer = std::string(400, 'a') + std::string(1, '\0');
    for (const std::string& h : {shorter, longer}) {
        auto r = zel::net::to_socket_addrs(std::pair<zel::Str, u16>(zstr(h), 1));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(show(r.error()), "file name contained an unexpected NUL byte");
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
    }

    // lookup_host puts the port into every address, in getaddrinfo's order.
    auto l = zel::net::lookup_host("localhost", 4321);
    ASSERT_TRUE(l.is_ok()) << debug(l.error());
    std::string got;
    for (auto a = l.value().next(); a.is_some(); a = l.value().next()) got += show(a.value()) + "\n";
    EXPECT_EQ(got, python_resolve("localhost", 4321));
}

zel_test::Outcome probe(const std::vector<std::string>& args) {
    std::vector<std::string> a = {zel_test::helper_path("net_socket_probe")};
    a.insert(a.end(), args.begin(), args.end());
    zel_test::ChildResult r = zel_test::run_child(a);
    zel_test::Outcome o;
    o.r = r;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        auto eq = l.find('=');
        o.keys.emplace(l.substr(0, eq), eq == std::string::npos ? "" : l.substr(eq + 1));
    }
    return o;
}

// strace's record of a probe run: the system calls named in `calls`.
std::string strace(const std::vector<std::string>& args, const std::string& calls) {
    std::string log = zel_test::unique_temp_file("net_strace");
    std::string cmd =
        "strace -f -qq -e trace=" + calls + " -o " + log + " " + zel_test::helper_path("net_socket_probe");
    for (auto& a : args) cmd += " '" + a + "'";
    std::string out = zel_test::capture_output(cmd + " >/dev/null 2>&1; echo $?");
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(log.c_str());
    EXPECT_EQ(out, "0\n") << cmd;
    return ss.str();
}

// A literal never reaches getaddrinfo, a name does: getaddrinfo reads the
// name-service configuration (nsswitch.conf, hosts), which strace shows as
// opens; a literal text or pair opens neither.
TEST(Resolve, LiteralsMakeNoResolverTraffic) {
    if (ZEL_EMULATED) GTEST_SKIP() << "strace sees the emulator's calls, not the program's";
    ASSERT_TRUE(have_tool("strace")) << "strace is needed (tools/deps.sh test)";
    auto resolver_files = [](const std::string& t) {
        return t.find("nsswitch.conf") != std::string::npos || t.find("/etc/hosts") != std::string::npos;
    };
    std::string named = strace({"resolve", "localhost:80"}, "openat,open,socket,connect");
    EXPECT_TRUE(resolver_files(named)) << named;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"resolve", "127.0.0.1:80"}, {"resolve", "[::1]:80"}, {"resolve-pair", "10.0.0.1", "8080"}}) {
        std::string t = strace(args, "openat,open,socket,connect");
        EXPECT_FALSE(resolver_files(t)) << args[1] << "\n" << t;
        EXPECT_EQ(t.find("socket("), std::string::npos) << t;
    }
    auto o = probe({"resolve-pair", "10.0.0.1", "8080"});
    EXPECT_EQ(o.get("addr"), "10.0.0.1:8080");
}

// set_multicast_ttl_v4(256) is refused before any call: the only
// IP_MULTICAST_TTL setsockopt strace sees is the one with 255.
TEST(Udp, MulticastTtlAbove255MakesNoCall) {
    if (ZEL_EMULATED) GTEST_SKIP() << "strace sees the emulator's calls, not the program's";
    ASSERT_TRUE(have_tool("strace")) << "strace is needed (tools/deps.sh test)";
    auto o = probe({"multicast-ttl"});
    EXPECT_EQ(o.get("big"), "Kind(InvalidInput)");
    EXPECT_EQ(o.get("fine"), "ok");
    std::string t = strace({"multicast-ttl"}, "setsockopt");
    usize count = 0;
    for (usize at = t.find("IP_MULTICAST_TTL"); at != std::string::npos; at = t.find("IP_MULTICAST_TTL", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << t;
    EXPECT_NE(t.find("IP_MULTICAST_TTL, [255]"), std::string::npos) << t;
}

// In a network namespace of the test's own, with loopback up and a route
// into 10.99/16 through it, a SYN to 10.99.0.1 is never answered:
// connect_timeout gives up after its time-out, and a zero time-out is
// refused once the attempt is under way.
TEST(Tcp, ConnectTimeoutUnroutableInNamespace) {
    if (system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "network namespaces are not allowed here (unshare -rn failed)";
    auto run = [](const std::string& ms) {
        std::string cmd = "unshare -rn sh -c 'ip link set lo up && ip route add 10.99.0.0/16 dev lo && " +
                          zel_test::helper_path("net_socket_probe") + " connect-timeout 10.99.0.1:80 " + ms + "'";
        std::string out = zel_test::capture_output(cmd);
        std::map<std::string, std::string> kv;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            auto eq = l.find('=');
            if (eq != std::string::npos) kv[l.substr(0, eq)] = l.substr(eq + 1);
        }
        return kv;
    };
    auto t = run("300");
    if (t.empty()) GTEST_SKIP() << "the namespace could not be set up (ip link/route failed)";
    EXPECT_EQ(t["error"], "connection timed out");
    EXPECT_EQ(t["kind"], "TimedOut");
    long ms = std::stol(t["elapsed_ms"]);
    EXPECT_GE(ms, 299);
    EXPECT_LT(ms, 5000);
    auto z = run("0");
    EXPECT_EQ(z["error"], "cannot set a 0 duration timeout");
    EXPECT_EQ(z["kind"], "InvalidInput");

    // A name in the same namespace: no resolver to reach, so the failure
    // is getaddrinfo's own, with its text as Python reports it.
    std::string cmd = "unshare -rn " + zel_test::helper_path("net_socket_probe") + " resolve no-such-host.invalid:80";
    std::string ours = zel_test::capture_output(cmd);
    std::string py = zel_test::capture_output(
        "unshare -rn " + std::string(ZEL_PYTHON) +
        " -c \"import socket\ntry: socket.getaddrinfo('no-such-host.invalid', 80, type=socket.SOCK_STREAM)\n"
        "except socket.gaierror as e: print(e.strerror)\"");
    ASSERT_FALSE(py.empty());
    EXPECT_EQ(ours, "error=failed to lookup address information: " + py + "kind=Uncategorized\n");
}

// getaddrinfo reads the environment; resolving under the environment's
// read lock, threads that resolve while another changes the environment
// over and over do not crash.
TEST(Resolve, ConcurrentSetVarAndLookup) {
    std::atomic<bool> stop{false};
    std::atomic<int> env_errors{0};
    // Hundreds of variables set and then removed again: the environment's
    // array is reallocated over and over, which is what a reader without
    // the lock trips over (the freed array is read by getenv inside
    // getaddrinfo; with a poisoning allocator, as under AddressSanitizer,
    // that crashes within seconds).
    std::thread writer([&] {
        for (int i = 0; i < 8 * 500; ++i) {
            std::string k = "ZEL_NET_CHURN_" + std::to_string(i % 500);
            if (zel::env::set_var(zstr(k), zstr("value")).is_err()) env_errors.fetch_add(1);
            if (i % 500 == 499) {
                for (int j = 0; j < 500; ++j)
                    if (zel::env::remove_var(zstr("ZEL_NET_CHURN_" + std::to_string(j))).is_err())
                        env_errors.fetch_add(1);
            }
        }
        stop = true;
    });
    std::vector<std::thread> resolvers;
    std::atomic<int> failures{0}, lookups{0};
    for (int t = 0; t < 4; ++t) {
        resolvers.emplace_back([&] {
            while (!stop.load()) {
                auto r = zel::net::lookup_host("localhost", 80);
                if (r.is_err() || r.value().next().is_none()) failures.fetch_add(1);
                lookups.fetch_add(1);
            }
        });
    }
    writer.join();
    for (auto& r : resolvers) r.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(env_errors.load(), 0);
}

// The host name, as Python's gethostname gives it.
TEST(Hostname, MatchesPython) {
    auto h = zel::net::hostname();
    ASSERT_TRUE(h.is_ok());
    std::string ours(reinterpret_cast<const char*>(h.value().as_bytes().ptr), h.value().len());
    EXPECT_EQ(ours + "\n", python_output("import socket\nprint(socket.gethostname())\n"));
}

}  // namespace
