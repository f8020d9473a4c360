// Address parsing and Display against the C library's inet_pton and
// inet_ntop, over the same 512 addresses of each family (a mix of short and
// long texts: small and large octets, compressed and full IPv6 forms, some
// IPv4-mapped). Parsing reads the texts as they are (inet_pton is given the
// NUL-terminated copies up front); Display writes through the formatting
// front end into a stack buffer, inet_ntop into a char array.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <random>
#include <string>
#include <vector>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/base/net/parser.hpp"

namespace {

// Measures parsing and printing of IPv4 and IPv6 addresses by zel and by the C library. texts()
// builds all input once, on first use, from a fixed seed. Each address starts as raw octets, and
// both its text and its zel value are made from them, so the parse and display benchmarks handle
// the same addresses. One iteration walks a whole table, so the item rate means addresses per
// second.
constexpr size_t COUNT = 512;

// Parallel tables: v4[i] and a4[i] are the same address, as are v6[i] and a6[i]. The texts come
// from inet_ntop and so have its spelling.
struct Texts {
    std::vector<std::string> v4, v6;
    std::vector<zel::net::Ipv4Addr> a4;
    std::vector<zel::net::Ipv6Addr> a6;
};

// Returns a reference to a static that lives until exit, so benchmarks can hold references into
// it. The first caller pays for the set-up, before its loop begins.
const Texts& texts() {
    static const Texts t = [] {
        Texts r;
        std::mt19937 rng(20261222);
        // Sized for the longer family and used for both; push_back copies the text out before the
        // next call overwrites it.
        char buf[INET6_ADDRSTRLEN];
        for (size_t i = 0; i < COUNT; ++i) {
            unsigned char o[4];
            // About one octet in four is held to 0 to 9 and the others take the low byte of a
            // draw, which mixes one-digit octets with longer ones. A draw of 8 then 27 gives 7; a
            // draw of 5 then 300 gives 44.
            for (auto& x : o) x = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 10 : rng());
            inet_ntop(AF_INET, o, buf, sizeof buf);
            r.v4.push_back(buf);
            r.a4.push_back(zel::net::Ipv4Addr(o[0], o[1], o[2], o[3]));
            // The zero fill matters: three of the four cases set only some bytes and rely on the
            // rest being zero.
            unsigned char s[16] = {};
            switch (rng() % 4) {
                case 0:  // fully random
                    for (auto& x : s) x = static_cast<unsigned char>(rng());
                    break;
                case 1:  // a prefix and an interface id, zeros between
                    // Bytes 4 to 11 stay zero, a run of at least four groups that inet_ntop
                    // shortens to "::".
                    s[0] = 0x20, s[1] = 0x01, s[2] = 0x0d, s[3] = 0xb8;
                    for (int k = 12; k < 16; ++k) s[k] = static_cast<unsigned char>(rng());
                    break;
                case 2:  // link-local
                    // Bytes 2 to 7 stay zero, which leaves at least three zero groups to compress.
                    s[0] = 0xfe, s[1] = 0x80;
                    for (int k = 8; k < 16; ++k) s[k] = static_cast<unsigned char>(rng());
                    break;
                default:  // IPv4-mapped
                    // Ten zero bytes, two of 0xff, then four random ones; inet_ntop prints these
                    // last four in dotted decimal.
                    s[10] = s[11] = 0xff;
                    for (int k = 12; k < 16; ++k) s[k] = static_cast<unsigned char>(rng());
            }
            inet_ntop(AF_INET6, s, buf, sizeof buf);
            r.v6.push_back(buf);
            r.a6.push_back(zel::net::Ipv6Addr::from_octets(s));
        }
        return r;
    }();
    return t;
}

void BM_zel_parse_ipv4(benchmark::State& state) {
    const auto& t = texts().v4;
    for (auto _ : state)
        for (const std::string& s : t) {
            // The parser gets pointer and length and needs no terminator. The whole result is kept
            // alive, but success is not checked in the loop.
            auto r = zel::net::Ipv4Addr::parse_ascii(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
            benchmark::DoNotOptimize(r);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_zel_parse_ipv4);

void BM_glibc_inet_pton_ipv4(benchmark::State& state) {
    const auto& t = texts().v4;
    for (auto _ : state)
        for (const std::string& s : t) {
            in_addr a;
            // inet_pton has to find the end of the text itself. Its status and the address it
            // fills in are both kept.
            benchmark::DoNotOptimize(inet_pton(AF_INET, s.c_str(), &a));
            benchmark::DoNotOptimize(a);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_glibc_inet_pton_ipv4);

void BM_zel_parse_ipv6(benchmark::State& state) {
    const auto& t = texts().v6;
    for (auto _ : state)
        for (const std::string& s : t) {
            auto r = zel::net::Ipv6Addr::parse_ascii(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
            benchmark::DoNotOptimize(r);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_zel_parse_ipv6);

void BM_glibc_inet_pton_ipv6(benchmark::State& state) {
    const auto& t = texts().v6;
    for (auto _ : state)
        for (const std::string& s : t) {
            in6_addr a;
            benchmark::DoNotOptimize(inet_pton(AF_INET6, s.c_str(), &a));
            benchmark::DoNotOptimize(a);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_glibc_inet_pton_ipv6);

void BM_zel_display_ipv4(benchmark::State& state) {
    const auto& t = texts().a4;
    // Shared by all iterations and cleared before each address, so texts do not pile up. An IPv4
    // text is at most 15 characters, far below 64.
    zel::fmt::StackBuf<64> out;
    for (auto _ : state)
        for (const auto& a : t) {
            out.clear();
            benchmark::DoNotOptimize(zel::write<"{}">(out.as_write(), a));
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_zel_display_ipv4);

void BM_glibc_inet_ntop_ipv4(benchmark::State& state) {
    const auto& t = texts().a4;
    char buf[INET_ADDRSTRLEN];
    for (auto _ : state)
        for (const auto& a : t) {
            // The stored octets are already in network order, so they go straight to inet_ntop
            // with no conversion in the timing.
            benchmark::DoNotOptimize(inet_ntop(AF_INET, a.octets_, buf, sizeof buf));
            benchmark::DoNotOptimize(buf);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_glibc_inet_ntop_ipv4);

void BM_zel_display_ipv6(benchmark::State& state) {
    const auto& t = texts().a6;
    // The longest IPv6 text form has 45 characters, so this size holds any address in the table.
    zel::fmt::StackBuf<64> out;
    for (auto _ : state)
        for (const auto& a : t) {
            out.clear();
            benchmark::DoNotOptimize(zel::write<"{}">(out.as_write(), a));
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_zel_display_ipv6);

void BM_glibc_inet_ntop_ipv6(benchmark::State& state) {
    const auto& t = texts().a6;
    // INET6_ADDRSTRLEN counts the terminator; with a smaller buffer inet_ntop could fail on long
    // addresses and return null.
    char buf[INET6_ADDRSTRLEN];
    for (auto _ : state)
        for (const auto& a : t) {
            benchmark::DoNotOptimize(inet_ntop(AF_INET6, a.octets_, buf, sizeof buf));
            benchmark::DoNotOptimize(buf);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_glibc_inet_ntop_ipv6);

}  // namespace

BENCHMARK_MAIN();
