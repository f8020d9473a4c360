// The socket every IP and Unix-domain socket type is made of: one owned
// descriptor (a FileDesc, so the one close of the library closes it too),
// created close-on-exec. Each operation is one system call (accept4 and the
// connect with a time-out excepted); options go through the getsockopt and
// setsockopt helpers as 32-bit ints unless a record is named.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "zel/base/net/shutdown.hpp"
#include "zel/base/time/duration.hpp"
#include "zel/system/sys/fd/unix.hpp"

namespace zel::sys::net::connection::socket::unix_ {

using fd::unix_::FileDesc;
using zel::io::BorrowedCursor;
using zel::io::IoResult;
using zel::io::IoSlice;
using zel::io::IoSliceMut;
using zel::io::RawIoResult;
using zel::time::Duration;

struct SocketPair;
// The two descriptors of a new pair, as the exported call returns them.
struct RawSocketPair {
    i32 first;
    i32 second;
};

class Socket {
public:
    // The raw form in exported signatures: the descriptor number.
    using Raw = i32;
    static Socket from_raw(i32 fd) { return Socket(FileDesc::from_raw(fd)); }
    i32 into_raw() { return fd_.into_raw_fd(); }
    // Takes ownership of fd; -1 panics with "fd != -1".
    static Socket from_raw_fd(i32 fd) { return Socket(FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    // The descriptor owner, for OwnedFd::from(socket) and fd.into<Socket>().
    static Socket from_inner(FileDesc fd) { return Socket(std::move(fd)); }
    FileDesc into_inner() { return std::move(fd_); }
    const FileDesc& as_inner() const { return fd_; }

    // (The raw results of the class's own type are spelt out: the class is
    // not complete here.)
    // socket(family, ty | SOCK_CLOEXEC, 0).
    ZEL_API static zel::Result<Raw, zel::io::RawError> new_(i32 family, i32 ty)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket3newE");
    // socketpair(AF_UNIX, ty | SOCK_CLOEXEC, 0): two connected sockets.
    ZEL_API static zel::Result<RawSocketPair, zel::io::RawError> new_raw_pair(i32 ty)
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket12new_raw_pairE");
    static inline IoResult<SocketPair> new_pair(i32 ty);

    // accept4(fd, storage, len, SOCK_CLOEXEC), again while interrupted. The
    // peer's address is left in storage (of *len bytes; *len is updated).
    ZEL_API zel::Result<Raw, zel::io::RawError> accept(void* storage, u32* len) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket6acceptE");
    // fcntl(F_DUPFD_CLOEXEC, 3): never 0, 1 or 2.
    ZEL_API zel::Result<Raw, zel::io::RawError> duplicate() const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket9duplicateE");
    IoResult<Socket> try_clone() const { return duplicate(); }

    // Connects to the record, non-blocking, and waits for the connection at
    // most `timeout`; the socket is blocking again afterwards.
    ZEL_API RawIoResult<Unit> connect_timeout(const void* addr, u32 len, Duration timeout) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket15connect_timeoutE");

    // Reading: recv with flags 0 (or the given ones); readv.
    ZEL_API RawIoResult<usize> recv_with_flags(BytesMut buf, i32 flags) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket15recv_with_flagsE");
    IoResult<usize> read(BytesMut buf) const { return recv_with_flags(buf, 0); }
    IoResult<usize> peek(BytesMut buf) const { return recv_with_flags(buf, MSG_PEEK); }
    ZEL_API RawIoResult<Unit> read_buf(BorrowedCursor cursor) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket8read_bufE");
    IoResult<usize> read_vectored(Slice<IoSliceMut> bufs) const { return fd_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    // recvfrom into the address storage (*len bytes in, the sender's length out).
    ZEL_API RawIoResult<usize> recv_from_with_flags(BytesMut buf, i32 flags, void* storage, u32* len) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket20recv_from_with_flagsE");

    // Writing: send with MSG_NOSIGNAL (a closed peer is EPIPE, never a
    // signal); writev, which takes no flags.
    ZEL_API RawIoResult<usize> write(Bytes buf) const ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket5writeE");
    IoResult<usize> write_vectored(Slice<const IoSlice> bufs) const { return fd_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() const { return zel::io::ok(); }
    // sendto with MSG_NOSIGNAL.
    ZEL_API RawIoResult<usize> send_to(Bytes buf, const void* addr, u32 len) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket7send_toE");

    ZEL_API RawIoResult<Unit> shutdown(zel::net::Shutdown how) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket8shutdownE");
    // ioctl(FIONBIO).
    IoResult<Unit> set_nonblocking(bool nonblocking) const { return fd_.set_nonblocking(nonblocking); }

    // SO_RCVTIMEO or SO_SNDTIMEO (kind): none is no time-out, a zero
    // duration the error "cannot set a 0 duration timeout".
    ZEL_API RawIoResult<Unit> set_timeout(Option<Duration> d, i32 kind) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket11set_timeoutE");
    ZEL_API RawIoResult<Option<Duration>> timeout(i32 kind) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket7timeoutE");
    // SO_LINGER: whole seconds, at most 2^31 - 1.
    ZEL_API RawIoResult<Unit> set_linger(Option<Duration> d) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket10set_lingerE");
    ZEL_API RawIoResult<Option<Duration>> linger() const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket6lingerE");
    // SO_ERROR: none, or the pending error (which reading it clears); the
    // exported half answers the code, 0 for none.
    ZEL_API RawIoResult<i32> take_error_code() const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket15take_error_codeE");
    IoResult<Option<zel::io::Error>> take_error() const {
        IoResult<i32> r = take_error_code();
        if (r.is_err()) return IoResult<Option<zel::io::Error>>::err(std::move(r.error()));
        if (r.value_unchecked() == 0) return IoResult<Option<zel::io::Error>>::ok(None);
        return IoResult<Option<zel::io::Error>>::ok(
            Option<zel::io::Error>(zel::io::Error::from_raw(zel::io::Error::from_raw_os_error(r.value_unchecked()))));
    }

    // The option helpers: setsockopt with `len` bytes at `value`, and
    // getsockopt into `len` bytes at `value`, answering the length the
    // kernel wrote.
    ZEL_API RawIoResult<Unit> setsockopt_bytes(i32 level, i32 name, const void* value, u32 len) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket16setsockopt_bytesE");
    ZEL_API RawIoResult<u32> getsockopt_bytes(i32 level, i32 name, void* value, u32 len) const
        ZEL_LINK("_ZN3zel3sys3net10connection6socket4unix6Socket16getsockopt_bytesE");
    template <typename T> IoResult<Unit> setsockopt(i32 level, i32 name, T value) const {
        return setsockopt_bytes(level, name, &value, sizeof(T));
    }
    template <typename T> IoResult<T> getsockopt(i32 level, i32 name) const {
        T value{};
        IoResult<u32> r = getsockopt_bytes(level, name, &value, sizeof(T));
        if (r.is_err()) return IoResult<T>::err(std::move(r.error()));
        return IoResult<T>::ok(value);
    }
    // Booleans as a 32-bit 0 or 1; any non-zero value reads as true.
    IoResult<Unit> set_bool(i32 level, i32 name, bool v) const { return setsockopt<i32>(level, name, v ? 1 : 0); }
    IoResult<bool> get_bool(i32 level, i32 name) const {
        IoResult<i32> r = getsockopt<i32>(level, name);
        if (r.is_err()) return IoResult<bool>::err(std::move(r.error()));
        return IoResult<bool>::ok(r.value_unchecked() != 0);
    }
    IoResult<u32> get_u32(i32 level, i32 name) const {
        IoResult<i32> r = getsockopt<i32>(level, name);
        if (r.is_err()) return IoResult<u32>::err(std::move(r.error()));
        return IoResult<u32>::ok(static_cast<u32>(r.value_unchecked()));
    }

    IoResult<Unit> set_nodelay(bool v) const { return set_bool(IPPROTO_TCP, TCP_NODELAY, v); }
    IoResult<bool> nodelay() const { return get_bool(IPPROTO_TCP, TCP_NODELAY); }
    IoResult<Unit> set_quickack(bool v) const { return set_bool(IPPROTO_TCP, TCP_QUICKACK, v); }
    IoResult<bool> quickack() const { return get_bool(IPPROTO_TCP, TCP_QUICKACK); }
    // Seconds, clamped to the largest 32-bit signed value.
    IoResult<Unit> set_deferaccept(u32 secs) const {
        return setsockopt<i32>(IPPROTO_TCP, TCP_DEFER_ACCEPT, secs > 0x7fffffffu ? 0x7fffffff : static_cast<i32>(secs));
    }
    IoResult<u32> deferaccept() const { return get_u32(IPPROTO_TCP, TCP_DEFER_ACCEPT); }

private:
    explicit Socket(FileDesc fd) : fd_(std::move(fd)) {}
    FileDesc fd_;
};
static_assert(sizeof(Socket) == 4);

struct SocketPair {
    Socket first;
    Socket second;
};

inline IoResult<SocketPair> Socket::new_pair(i32 ty) {
    zel::Result<RawSocketPair, zel::io::RawError> r = new_raw_pair(ty);
    if (r.is_err()) return IoResult<SocketPair>::err(zel::io::Error::from_raw(r.error_unchecked()));
    RawSocketPair p = r.value_unchecked();
    return IoResult<SocketPair>::ok(SocketPair{Socket::from_raw(p.first), Socket::from_raw(p.second)});
}

}  // namespace zel::sys::net::connection::socket::unix_
