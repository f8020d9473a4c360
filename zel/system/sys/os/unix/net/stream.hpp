// A connected Unix-domain stream socket. Reads and writes, time-outs,
// shutdown and the other socket-wide operations are the common socket's,
// forwarded here and compiled into their users; the library carries what
// is Unix-domain: connecting to an address, the addresses, the peer's
// credentials and the Debug form.
//
//   auto s = zel::os::unix_::net::UnixStream::connect("/run/app.sock");
//   s.value().write_all(zel::Bytes(...));
#pragma once

#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/net/shutdown.hpp"
#include "zel/system/sys/net/connection/socket/unix.hpp"
#include "zel/system/sys/os/unix/net/addr.hpp"
#include "zel/system/sys/os/unix/net/ancillary.hpp"
#include "zel/system/sys/os/unix/net/ucred.hpp"

namespace zel::os::unix_::net::stream {

using addr::SocketAddr;
using ancillary::SocketAncillary;
using ucred::UCred;
using ::zel::io::IoResult;
using ::zel::io::RawIoResult;
using ::zel::sys::fd::unix_::FileDesc;
using ::zel::sys::net::connection::socket::unix_::Socket;
using ::zel::time::Duration;

struct UnixStreamPair;

class UnixStream {
public:
    explicit UnixStream(Socket s) : sock_(std::move(s)) {}
    using Raw = i32;
    static UnixStream from_raw(i32 fd) { return UnixStream(Socket::from_raw(fd)); }
    i32 into_raw() { return sock_.into_raw(); }
    // Takes ownership of fd; -1 panics with "fd != -1".
    static UnixStream from_raw_fd(i32 fd) { return UnixStream(Socket::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return sock_.as_raw_fd(); }
    i32 into_raw_fd() { return sock_.into_raw_fd(); }
    // For OwnedFd::from(stream) and fd.into<UnixStream>().
    static UnixStream from_inner(FileDesc fd) { return UnixStream(Socket::from_inner(std::move(fd))); }
    FileDesc into_inner() { return sock_.into_inner(); }
    const Socket& as_socket() const { return sock_; }

    // A SOCK_STREAM socket and one connect (not retried); a failure closes
    // the socket.
    ZEL_API static zel::Result<Raw, ::zel::io::RawError> connect_addr(const SocketAddr* addr)
        ZEL_LINK("_ZN3zel2os4unix3net6stream10UnixStream12connect_addrE");
    static IoResult<UnixStream> connect_addr(const SocketAddr& addr) { return connect_addr(&addr); }
    // The path's address (sockaddr_un's errors), then connect_addr.
    static IoResult<UnixStream> connect(::zel::path::Path p) {
        IoResult<SocketAddr> a = SocketAddr::from_pathname(p);
        if (a.is_err()) return IoResult<UnixStream>::err(std::move(a.error()));
        return connect_addr(&a.value_unchecked());
    }
    // Two connected streams (socketpair, close-on-exec).
    static inline IoResult<UnixStreamPair> pair();

    // A close-on-exec duplicate numbered 3 or above.
    IoResult<UnixStream> try_clone() const {
        IoResult<Socket> d = sock_.try_clone();
        if (d.is_err()) return IoResult<UnixStream>::err(std::move(d.error()));
        return IoResult<UnixStream>::ok(UnixStream(std::move(d.value_unchecked())));
    }

    // getsockname / getpeername, then SocketAddr::from_parts.
    ZEL_API RawIoResult<SocketAddr> local_addr() const ZEL_LINK("_ZN3zel2os4unix3net6stream10UnixStream10local_addrE");
    ZEL_API RawIoResult<SocketAddr> peer_addr() const ZEL_LINK("_ZN3zel2os4unix3net6stream10UnixStream9peer_addrE");
    // SO_PEERCRED. A reply of another length than the record's is the
    // error "peer credentials of an unexpected length" (InvalidData).
    ZEL_API RawIoResult<UCred> peer_cred() const ZEL_LINK("_ZN3zel2os4unix3net6stream10UnixStream9peer_credE");

    IoResult<Unit> set_read_timeout(Option<Duration> d) const { return sock_.set_timeout(d, SO_RCVTIMEO); }
    IoResult<Unit> set_write_timeout(Option<Duration> d) const { return sock_.set_timeout(d, SO_SNDTIMEO); }
    IoResult<Option<Duration>> read_timeout() const { return sock_.timeout(SO_RCVTIMEO); }
    IoResult<Option<Duration>> write_timeout() const { return sock_.timeout(SO_SNDTIMEO); }
    IoResult<Unit> set_nonblocking(bool v) const { return sock_.set_nonblocking(v); }
    IoResult<Option<::zel::io::Error>> take_error() const { return sock_.take_error(); }
    IoResult<Unit> shutdown(::zel::net::Shutdown how) const { return sock_.shutdown(how); }
    // The Linux extensions: SO_PASSCRED (credentials with every message
    // received) and SO_MARK.
    IoResult<Unit> set_passcred(bool v) const { return sock_.set_bool(SOL_SOCKET, SO_PASSCRED, v); }
    IoResult<bool> passcred() const { return sock_.get_bool(SOL_SOCKET, SO_PASSCRED); }
    IoResult<Unit> set_mark(u32 mark) const { return sock_.setsockopt<u32>(SOL_SOCKET, SO_MARK, mark); }

    // The reader and writer operations: recv (flags 0), send with
    // MSG_NOSIGNAL, readv and writev.
    IoResult<usize> read(BytesMut buf) const { return sock_.read(buf); }
    IoResult<Unit> read_buf(::zel::io::BorrowedCursor c) const { return sock_.read_buf(c); }
    IoResult<usize> read_vectored(Slice<::zel::io::IoSliceMut> bufs) const { return sock_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    IoResult<usize> peek(BytesMut buf) const { return sock_.peek(buf); }
    IoResult<Unit> read_exact(BytesMut buf) const { return ::zel::io::read::default_read_exact(self_read(), buf); }
    IoResult<usize> read_to_end(::zel::vec::Vec<u8>* buf) const {
        return ::zel::io::read::default_read_to_end(self_read(), buf, None);
    }
    IoResult<usize> read_to_string(::zel::string::String* buf) const {
        return ::zel::io::read::default_read_to_string(self_read(), buf, None);
    }
    IoResult<usize> write(Bytes buf) const { return sock_.write(buf); }
    IoResult<usize> write_vectored(Slice<const ::zel::io::IoSlice> bufs) const { return sock_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() const { return ::zel::io::ok(); }
    IoResult<Unit> write_all(Bytes buf) const { return ::zel::io::write::default_write_all(self_write(), buf); }
    IoResult<Unit> write_fmt(::zel::fmt::Arguments args) const {
        return ::zel::io::write::default_write_fmt(self_write(), args);
    }

    // With control messages: recvmsg (MSG_CMSG_CLOEXEC) answering the byte
    // count; sendmsg.
    IoResult<usize> recv_vectored_with_ancillary(Slice<::zel::io::IoSliceMut> bufs, SocketAncillary* anc) const {
        IoResult<ancillary::RecvFromResult> r =
            ancillary::recv_vectored_with_ancillary_from(sock_.as_raw_fd(), bufs, anc);
        if (r.is_err()) return IoResult<usize>::err(std::move(r.error()));
        return IoResult<usize>::ok(r.value_unchecked().count);
    }
    IoResult<usize> send_vectored_with_ancillary(Slice<const ::zel::io::IoSlice> bufs, SocketAncillary* anc) const {
        return ancillary::send_vectored_with_ancillary_to_addr(sock_.as_raw_fd(), nullptr, bufs, anc);
    }

private:
    // The stream as the readers' and writers' trait objects (the calls do
    // not change the value itself).
    ::zel::io::DynRead self_read() const { return ::zel::io::dyn_read(const_cast<UnixStream&>(*this)); }
    ::zel::io::DynWrite self_write() const {
        return ::zel::io::WriteTableOf<UnixStream>::self_dyn(const_cast<UnixStream*>(this));
    }
    Socket sock_;
};
static_assert(sizeof(UnixStream) == 4);

struct UnixStreamPair {
    UnixStream first;
    UnixStream second;
};

inline IoResult<UnixStreamPair> UnixStream::pair() {
    IoResult<::zel::sys::net::connection::socket::unix_::SocketPair> p = Socket::new_pair(SOCK_STREAM);
    if (p.is_err()) return IoResult<UnixStreamPair>::err(std::move(p.error()));
    return IoResult<UnixStreamPair>::ok(UnixStreamPair{UnixStream(std::move(p.value_unchecked().first)),
                                                       UnixStream(std::move(p.value_unchecked().second))});
}

// UnixStream { fd: N, local: .., peer: .. } (an address only where it can
// be had).
ZEL_API ::zel::fmt::Result debug_unix_stream(const UnixStream* s, ::zel::fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel2os4unix3net6stream84_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..os..unix..net..stream..UnixStream$GT$"
    "3fmtE");

}  // namespace zel::os::unix_::net::stream

namespace zel::fmt {
template <> struct Debug<os::unix_::net::stream::UnixStream> {
    static constexpr auto fn = &os::unix_::net::stream::debug_unix_stream;
};
}  // namespace zel::fmt
