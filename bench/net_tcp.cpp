// Loopback TCP beside the same loops on raw sockets: 64-byte round trips to
// an echo thread (the echo side is raw in both, so only the client
// differs), and 1 GiB streamed from a writer thread to a reader, both ends
// through TcpStream against both ends through write/read.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "zel/system/net/tcp.hpp"

namespace {

using zel::net::TcpListener;
using zel::net::TcpStream;

// Compares TcpStream with direct socket calls over loopback in two patterns. For round trips one
// connection serves the whole run, with echo() answering on a thread until the client shuts down;
// that shutdown must come before the join, or both sides would wait for ever. For streaming, each
// iteration opens a new connection, a thread writes and then closes its sending side, and the
// benchmark thread reads to the end of the stream before joining.
constexpr size_t MSG = 64;
constexpr size_t STREAM_TOTAL = size_t(1) << 30;
constexpr size_t CHUNK = 64 * 1024;

// recv may return less than asked, so the loop moves on by what arrived: 64 bytes may come as 40
// and then 24. False means an error or that the peer closed before n bytes.
bool read_full(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
bool write_full(int fd, const char* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A listener on 127.0.0.1 and a connected pair: the accepted end raw, the
// client as a TcpStream (whose descriptor the raw loops use directly).
struct Pair {
    TcpStream client;
    // A bare descriptor that nothing closes by itself: echo(), a TcpStream made from it, or an
    // explicit close must take it over.
    int server;
};
Pair connect_pair() {
    // Port 0 lets the kernel pick a free port, which local_addr() then reports.
    TcpListener l = std::move(TcpListener::bind("127.0.0.1:0").value());
    // The connection completes in the listen queue, so one thread can connect first and accept
    // afterwards.
    TcpStream c = std::move(TcpStream::connect(l.local_addr().value()).value());
    auto a = l.accept();
    int s = std::move(a.value().stream).into_raw_fd();
    int one = 1;
    // Nagle's algorithm is turned off at both ends, so small messages are not held back waiting
    // for acknowledgements.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    (void)c.set_nodelay(true);
    return Pair{std::move(c), s};
}

void echo(int fd) {
    char buf[MSG];
    // Replies only once a full message is in. A failed read or write ends the loop.
    while (read_full(fd, buf, MSG) && write_full(fd, buf, MSG)) {}
    close(fd);
}

void BM_zel_tcp_roundtrip_64(benchmark::State& state) {
    Pair p = connect_pair();
    std::thread t(echo, p.server);
    char out[MSG] = {1}, in[MSG];
    for (auto _ : state) {
        // If the write fails, || skips the read, which would otherwise wait for a reply that never
        // comes.
        if (p.client.write_all(zel::Bytes(reinterpret_cast<const zel::u8*>(out), MSG)).is_err() ||
            p.client.read_exact(zel::BytesMut(reinterpret_cast<zel::u8*>(in), MSG)).is_err())
            state.SkipWithError("round trip failed");
    }
    (void)p.client.shutdown(zel::net::Shutdown::Both);
    t.join();
}
BENCHMARK(BM_zel_tcp_roundtrip_64)->UseRealTime();

void BM_raw_tcp_roundtrip_64(benchmark::State& state) {
    Pair p = connect_pair();
    // Borrowed from p.client, which must stay alive while fd is in use.
    int fd = p.client.as_raw_fd();
    std::thread t(echo, p.server);
    char out[MSG] = {1}, in[MSG];
    for (auto _ : state) {
        if (!write_full(fd, out, MSG) || !read_full(fd, in, MSG)) state.SkipWithError("round trip failed");
    }
    shutdown(fd, SHUT_RDWR);
    t.join();
}
BENCHMARK(BM_raw_tcp_roundtrip_64)->UseRealTime();

void BM_zel_tcp_stream_1gib(benchmark::State& state) {
    std::vector<char> wbuf(CHUNK, 'x'), rbuf(CHUNK);
    for (auto _ : state) {
        Pair p = connect_pair();
        // Passes the descriptor to a TcpStream, so there is no close here as there is in the raw
        // version.
        TcpStream server = TcpStream::from_raw_fd(p.server);
        std::thread w([&] {
            // 1 GiB is exactly 16384 chunks of 64 KiB, so whole-chunk steps land on the total.
            for (size_t sent = 0; sent < STREAM_TOTAL; sent += CHUNK)
                if (p.client.write_all(zel::Bytes(reinterpret_cast<const zel::u8*>(wbuf.data()), CHUNK)).is_err())
                    return;
            (void)p.client.shutdown(zel::net::Shutdown::Write);
        });
        size_t got = 0;
        for (;;) {
            auto r = server.read(zel::BytesMut(reinterpret_cast<zel::u8*>(rbuf.data()), CHUNK));
            // A read of 0 means the writer has shut down its sending side.
            if (r.is_err() || r.value() == 0) break;
            got += r.value();
        }
        // The thread captures p by reference, so it must finish before p leaves scope.
        w.join();
        if (got != STREAM_TOTAL) state.SkipWithError("short stream");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(STREAM_TOTAL));
}
BENCHMARK(BM_zel_tcp_stream_1gib)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_raw_tcp_stream_1gib(benchmark::State& state) {
    std::vector<char> wbuf(CHUNK, 'x'), rbuf(CHUNK);
    for (auto _ : state) {
        Pair p = connect_pair();
        int wfd = p.client.as_raw_fd();
        std::thread w([&] {
            for (size_t sent = 0; sent < STREAM_TOTAL;) {
                // sent % CHUNK resumes after a short write: with 10000 bytes sent, the next call
                // offers the remaining 55536. No call crosses a chunk boundary, so the total is
                // not overshot.
                ssize_t n = write(wfd, wbuf.data() + sent % CHUNK, CHUNK - sent % CHUNK);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
            shutdown(wfd, SHUT_WR);
        });
        size_t got = 0;
        for (;;) {
            ssize_t n = read(p.server, rbuf.data(), CHUNK);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        w.join();
        close(p.server);
        if (got != STREAM_TOTAL) state.SkipWithError("short stream");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(STREAM_TOTAL));
}
// Wall time is used because the work is split between two threads.
BENCHMARK(BM_raw_tcp_stream_1gib)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
