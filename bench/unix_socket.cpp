// Unix-domain sockets beside the C library used directly: 64-byte round
// trips over a stream pair (UnixStream write/read against send/recv), and
// passing one descriptor with a message and closing it on arrival (the
// ancillary buffer and its iteration against sendmsg/recvmsg and the CMSG
// macros).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "zel/system/os/unix/net/net.hpp"

namespace {

namespace unet = zel::os::unix_::net;

// Measures two socket operations, each once through the library and once through direct system
// calls. One thread holds both ends of a connected pair, so a send must finish before the matching
// receive starts; the messages are small enough for the socket buffer, so no second thread has to
// drain it. Setup lies outside the timed loops, and a failed transfer ends its run through
// SkipWithError followed by a return.
void BM_zel_unix_stream_round_trip_64(benchmark::State& state) {
    zel::io::IoResult<unet::stream::UnixStreamPair> p = unet::UnixStream::pair();
    if (p.is_err()) return state.SkipWithError("pair");
    const unet::UnixStream& a = p.value().first;
    const unet::UnixStream& b = p.value().second;
    zel::u8 msg[64] = {1};
    zel::u8 buf[64];
    for (auto _ : state) {
        if (a.write_all(zel::Bytes(msg, 64)).is_err()) return state.SkipWithError("write");
        if (b.read_exact(zel::BytesMut(buf, 64)).is_err()) return state.SkipWithError("read");
        if (b.write_all(zel::Bytes(buf, 64)).is_err()) return state.SkipWithError("write");
        if (a.read_exact(zel::BytesMut(buf, 64)).is_err()) return state.SkipWithError("read");
    }
}
BENCHMARK(BM_zel_unix_stream_round_trip_64);

void BM_libc_unix_stream_round_trip_64(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return state.SkipWithError("socketpair");
    char msg[64] = {1};
    char buf[64];
    for (auto _ : state) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // could end the process.
        if (send(sv[0], msg, 64, MSG_NOSIGNAL) != 64) return state.SkipWithError("send");
        if (recv(sv[1], buf, 64, 0) != 64) return state.SkipWithError("recv");
        if (send(sv[1], buf, 64, MSG_NOSIGNAL) != 64) return state.SkipWithError("send");
        if (recv(sv[0], buf, 64, 0) != 64) return state.SkipWithError("recv");
    }
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_libc_unix_stream_round_trip_64);

void BM_zel_pass_one_fd(benchmark::State& state) {
    zel::io::IoResult<unet::stream::UnixStreamPair> p = unet::UnixStream::pair();
    if (p.is_err()) return state.SkipWithError("pair");
    const unet::UnixStream& a = p.value().first;
    const unet::UnixStream& b = p.value().second;
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    zel::u8 byte = 'x';
    alignas(8) zel::u8 out_space[32];
    alignas(8) zel::u8 in_space[32];
    for (auto _ : state) {
        // Both ancillaries are built inside the loop over reused storage, so the received
        // descriptor's closing falls within the timed work.
        unet::SocketAncillary out(out_space);
        out.add_fds(zel::Slice<const int>(&fd, 1));
        zel::io::IoSlice o(zel::Bytes(&byte, 1));
        if (a.send_vectored_with_ancillary(zel::Slice<const zel::io::IoSlice>(&o, 1), &out).is_err())
            return state.SkipWithError("send");
        unet::SocketAncillary in(in_space);
        zel::u8 got;
        zel::io::IoSliceMut i(zel::BytesMut(&got, 1));
        if (b.recv_vectored_with_ancillary(zel::Slice<zel::io::IoSliceMut>(&i, 1), &in).is_err())
            return state.SkipWithError("recv");
        // Not iterated: the ancillary closes it.
    }
    // Passing a descriptor gives the receiver a new one for the same open file, so the original
    // stays usable for every iteration and is closed once here.
    close(fd);
}
BENCHMARK(BM_zel_pass_one_fd);

void BM_libc_pass_one_fd(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return state.SkipWithError("socketpair");
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    char byte = 'x';
    alignas(8) char out_space[CMSG_SPACE(sizeof(int))];
    alignas(8) char in_space[32];
    for (auto _ : state) {
        struct iovec o = {&byte, 1};
        struct msghdr m {};
        m.msg_iov = &o;
        m.msg_iovlen = 1;
        m.msg_control = out_space;
        // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both must be set before the call;
        // it yields null when the length cannot hold a header.
        m.msg_controllen = sizeof out_space;
        struct cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        // The result counts data bytes, not control bytes, hence 1. A stream socket needs at least
        // one real byte to carry the descriptor.
        if (sendmsg(sv[0], &m, 0) != 1) return state.SkipWithError("sendmsg");
        char got;
        struct iovec i = {&got, 1};
        struct msghdr r {};
        r.msg_iov = &i;
        r.msg_iovlen = 1;
        r.msg_control = in_space;
        // The kernel overwrites this length with the control bytes it delivered, so it is set
        // again for each receive.
        r.msg_controllen = sizeof in_space;
        if (recvmsg(sv[1], &r, MSG_CMSG_CLOEXEC) != 1) return state.SkipWithError("recvmsg");
        for (struct cmsghdr* h = CMSG_FIRSTHDR(&r); h != nullptr; h = CMSG_NXTHDR(&r, h)) {
            if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
            // Payload length divided by descriptor size: on 64-bit Linux one descriptor gives
            // cmsg_len 20 and CMSG_LEN(0) 16, so (20 - 16) / 4 = 1.
            int n = static_cast<int>((h->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int k = 0; k < n; ++k) {
                int f;
                std::memcpy(&f, CMSG_DATA(h) + k * sizeof(int), sizeof f);
                // Each received descriptor belongs to this process; without this close, every
                // iteration would use up another slot until the descriptor limit stopped the run.
                close(f);
            }
        }
    }
    close(fd);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_libc_pass_one_fd);

}  // namespace

BENCHMARK_MAIN();
