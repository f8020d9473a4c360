// Runs one socket operation and prints what came of it, one "key=value"
// line each, for tests that watch it from outside (strace) or run it in a
// network namespace of their own.
//   multicast-ttl            set_multicast_ttl_v4 with 256, then 255
//   resolve TEXT             the addresses of a "host:port" text
//   resolve-pair HOST PORT   the addresses of a (host, port) pair
//   connect-timeout ADDR MS  TcpStream::connect_timeout
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/net/tcp.hpp"
#include "zel/system/net/udp.hpp"

namespace {

template <typename T> std::string show(const T& v) {
    zel::string::String s = zel::format<"{}">(v);
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
template <typename T> std::string debug(const T& v) {
    zel::string::String s = zel::format<"{:?}">(v);
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
void line(const char* k, const std::string& v) { std::printf("%s=%s\n", k, v.c_str()); }
zel::Str str(const char* s) { return zel::Str(s, std::strlen(s)); }

void print_addrs(zel::io::IoResult<zel::net::Addrs>& r) {
    if (r.is_err()) {
        line("error", show(r.error()));
        line("kind", debug(r.error().kind()));
        return;
    }
    for (zel::usize i = 0; i < r.value().len(); ++i) line("addr", show(r.value()[i]));
}

double now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "multicast-ttl") {
        auto u = zel::net::UdpSocket::bind("127.0.0.1:0");
        if (u.is_err()) return 2;
        auto big = u.value().set_multicast_ttl_v4(256);
        line("big", big.is_ok() ? "ok" : debug(big.error()));
        auto fine = u.value().set_multicast_ttl_v4(255);
        line("fine", fine.is_ok() ? "ok" : debug(fine.error()));
        return 0;
    }
    if (mode == "resolve" && argc == 3) {
        auto r = zel::net::to_socket_addrs(str(argv[2]));
        print_addrs(r);
        return 0;
    }
    if (mode == "resolve-pair" && argc == 4) {
        auto r = zel::net::to_socket_addrs(
            std::pair<zel::Str, zel::u16>(str(argv[2]), static_cast<zel::u16>(std::atoi(argv[3]))));
        print_addrs(r);
        return 0;
    }
    if (mode == "connect-timeout" && argc == 4) {
        auto a = zel::net::SocketAddr::parse_ascii(str(argv[2]).as_bytes());
        if (a.is_err()) return 2;
        zel::time::Duration d = zel::time::Duration::from_millis(std::strtoull(argv[3], nullptr, 10));
        double t0 = now_ms();
        auto s = zel::net::TcpStream::connect_timeout(a.value(), d);
        double t1 = now_ms();
        if (s.is_ok()) {
            line("result", "connected");
        } else {
            line("error", show(s.error()));
            line("kind", debug(s.error().kind()));
        }
        line("elapsed_ms", std::to_string(static_cast<long>(t1 - t0)));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: socket_probe multicast-ttl | resolve TEXT | resolve-pair HOST PORT | "
                 "connect-timeout ADDR MS\n");
    return 2;
}
