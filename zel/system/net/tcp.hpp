// TCP for programs: TcpStream (a connection: a reader and a writer),
// TcpListener (bind, accept, incoming). Each owns one socket; reads and
// writes are single system calls, shared by reference between threads as
// the kernel allows.
//
//   auto l = zel::net::TcpListener::bind("127.0.0.1:0").value();
//   auto c = zel::net::TcpStream::connect(l.local_addr().value()).value();
//   auto [s, peer] = l.accept().value();
#pragma once

#include "zel/alloc_layer/io/read.hpp"
#include "zel/system/net/net.hpp"
#include "zel/system/os/fd/owned.hpp"
#include "zel/system/os/linux/net.hpp"

namespace zel::net::tcp {

namespace sock = sys::net::connection::socket;
using sys::fd::unix_::FileDesc;
using time::Duration;

// set_quickack, quickack, set_deferaccept, deferaccept come with Linux's
// TcpStreamExt.
class TcpStream : public os::linux_::net::TcpStreamExt<TcpStream> {
public:
    // The first address of `addrs` that connects.
    template <typename A> static IoResult<TcpStream> connect(const A& addrs) {
        // The lookup comes first, then the addresses are tried in order. If a name stands for two
        // addresses and the first refuses, the stream is for the second. If both fail, only the
        // second's error is returned, and an empty list gives InvalidInput.
        return detail::each_addr<TcpStream>(addrs, [](const SocketAddr& a) { return connect_one(a); });
    }
    static IoResult<TcpStream> connect_one(const SocketAddr& a) { return wrap(sock::TcpStream::connect(&a)); }
    // One address, waiting at most `timeout` (zero is refused once the
    // attempt is under way).
    static IoResult<TcpStream> connect_timeout(const SocketAddr& a, Duration timeout) {
        // Only one address is taken, so no name lookup and no second attempt can add to the time
        // spent waiting.
        return wrap(sock::TcpStream::connect_timeout(&a, timeout));
    }

    explicit TcpStream(sock::TcpStream s) : inner_(std::move(s)) {}
    const sock::TcpStream& as_inner() const { return inner_; }
    const sock::Socket& socket() const { return inner_.socket(); }

    // Descriptor ownership: OwnedFd::from(stream), fd.into<TcpStream>().
    static TcpStream from_inner(FileDesc fd) {
        // The descriptor is moved from layer to layer, so it has a single owner at each step.
        return TcpStream(sock::TcpStream(sock::Socket::from_inner(std::move(fd))));
    }
    // Callable on a named stream, which has given up its socket afterwards and must not be used
    // for input or output again.
    FileDesc into_inner() { return inner_.into_socket().into_inner(); }
    // The stream takes ownership, so `fd` must be open and must not be closed by anyone else.
    static TcpStream from_raw_fd(i32 fd) { return TcpStream(sock::TcpStream(sock::Socket::from_raw_fd(fd))); }
    // Only lends the number: the stream still owns the descriptor, which stays valid no longer
    // than the stream does.
    i32 as_raw_fd() const { return socket().as_raw_fd(); }
    // Ownership leaves with the number, so from here on closing it is up to the caller.
    i32 into_raw_fd() { return inner_.into_socket().into_raw_fd(); }
    os::fd::BorrowedFd as_fd() const { return os::fd::BorrowedFd::borrow_raw(as_raw_fd()); }

    IoResult<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    IoResult<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    // Acts on the connection and not on this descriptor alone, so streams made by try_clone are
    // shut down too.
    IoResult<Unit> shutdown(Shutdown how) const { return socket().shutdown(how); }
    // A second descriptor of the same connection, numbered 3 or above.
    IoResult<TcpStream> try_clone() const {
        // Both descriptors refer to one socket: they read from the same incoming bytes and share
        // options such as timeouts and non-blocking mode. The connection stays open until the last
        // of them is closed.
        IoResult<sock::Socket> d = socket().duplicate();
        if (d.is_err()) return IoResult<TcpStream>::err(std::move(d.error()));
        return IoResult<TcpStream>::ok(TcpStream(sock::TcpStream(std::move(d.value_unchecked()))));
    }

    // The reader operations (see io/read.hpp).
    IoResult<usize> read(BytesMut buf) const { return socket().read(buf); }
    IoResult<Unit> read_buf(io::BorrowedCursor c) const { return socket().read_buf(c); }
    IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs) const { return socket().read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    // Reads until the peer ends its sending side, so on a connection kept open it goes on waiting.
    // None means that no size is known in advance.
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) const {
        return io::read::default_read_to_end(io::dyn_read(self()), buf, None);
    }
    IoResult<usize> read_to_string(string::String* buf) const {
        return io::read::default_read_to_string(io::dyn_read(self()), buf, None);
    }
    // Repeats read until `buf` is full, since one read may give fewer bytes than asked for. Bytes
    // taken before a failure are gone from the socket.
    IoResult<Unit> read_exact(BytesMut buf) const { return io::read::default_read_exact(io::dyn_read(self()), buf); }
    // Leaves the bytes queued, so the next read returns them again.
    IoResult<usize> peek(BytesMut buf) const { return socket().peek(buf); }

    // The writer operations (see io/traits.hpp); write is send with
    // MSG_NOSIGNAL, so a reset peer is an error, not a signal.
    IoResult<usize> write(Bytes buf) const { return socket().write(buf); }
    IoResult<usize> write_vectored(Slice<const io::IoSlice> bufs) const { return socket().write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    // Nothing is buffered in this class, so there is nothing to push out.
    IoResult<Unit> flush() const { return io::ok(); }
    // One send may accept only part of the data: if 4 of 10 bytes are taken, the loop goes on with
    // the other 6. An error does not tell how many went out, and writes by other threads can fall
    // between the parts.
    IoResult<Unit> write_all(Bytes buf) const {
        return io::write::default_write_all(io::WriteTableOf<TcpStream>::self_dyn(&self()), buf);
    }
    // The text is written as it is formatted, without a buffer, so one call may cost several
    // sends.
    IoResult<Unit> write_fmt(fmt::Arguments args) const {
        return io::write::default_write_fmt(io::WriteTableOf<TcpStream>::self_dyn(&self()), args);
    }

    // The option name picks the direction: SO_RCVTIMEO limits receiving, SO_SNDTIMEO sending. The
    // limit holds for each system call, so a looping operation such as read_exact can take longer
    // in total.
    IoResult<Unit> set_read_timeout(Option<Duration> d) const { return socket().set_timeout(d, SO_RCVTIMEO); }
    IoResult<Unit> set_write_timeout(Option<Duration> d) const { return socket().set_timeout(d, SO_SNDTIMEO); }
    IoResult<Option<Duration>> read_timeout() const { return socket().timeout(SO_RCVTIMEO); }
    IoResult<Option<Duration>> write_timeout() const { return socket().timeout(SO_SNDTIMEO); }
    IoResult<Unit> set_linger(Option<Duration> d) const { return socket().set_linger(d); }
    IoResult<Option<Duration>> linger() const { return socket().linger(); }
    IoResult<Unit> set_keepalive(bool v) const { return socket().set_keepalive(v); }
    IoResult<bool> keepalive() const { return socket().keepalive(); }
    // True turns off Nagle's algorithm, so small writes go out without waiting for earlier data to
    // be acknowledged.
    IoResult<Unit> set_nodelay(bool v) const { return socket().set_nodelay(v); }
    IoResult<bool> nodelay() const { return socket().nodelay(); }
    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    IoResult<u32> ttl() const { return inner_.ttl(); }
    // Once on, an operation that would wait fails instead. The looping ones, such as write_all and
    // read_to_end, can then stop with an error partway through.
    IoResult<Unit> set_nonblocking(bool v) const { return socket().set_nonblocking(v); }
    // Fetching the socket's pending error also clears it, so a second call does not report it
    // again.
    IoResult<Option<io::Error>> take_error() const { return socket().take_error(); }

private:
    // A successful result is a bare descriptor number that nobody owns yet; it is put into a
    // stream at once so that it gets closed in the end.
    static IoResult<TcpStream> wrap(zel::Result<i32, io::RawError> r) {
        if (r.is_err()) return IoResult<TcpStream>::err(io::Error::from_raw(r.error_unchecked()));
        return IoResult<TcpStream>::ok(TcpStream(sock::TcpStream::from_raw(r.value_unchecked())));
    }
    // The reader and writer tables want a mutable object, while the operations here are const. The
    // cast only bridges that: the calls come back to the const methods above, which leave inner_
    // unchanged.
    TcpStream& self() const { return const_cast<TcpStream&>(*this); }
    sock::TcpStream inner_;
};
// The stream is no bigger than its i32 descriptor; a new member, or state in the TcpStreamExt
// base, would break this.
static_assert(sizeof(TcpStream) == 4);

// A connection just accepted and its peer's address.
struct Accepted {
    // The order of the fields matters: accept fills them by position, and callers unpack them as
    // `auto [s, peer]`.
    TcpStream stream;
    SocketAddr addr;
};

class TcpListener;
class IntoIncoming;

// accept on every step; never ends. Incoming borrows the listener,
// IntoIncoming owns it.
class Incoming {
public:
    // Keeps a plain pointer, so the listener must outlive this object and must not be moved in the
    // meantime.
    explicit Incoming(const TcpListener* l) : l_(l) {}
    inline Option<IoResult<TcpStream>> next();

private:
    const TcpListener* l_;
};

// One listening socket, with the same ownership conversions as TcpStream. Accepting is const, so
// threads can share a listener by reference.
class TcpListener {
public:
    // The first address of `addrs` that binds.
    template <typename A> static IoResult<TcpListener> bind(const A& addrs) {
        // Stops at the first address that binds, so a name with both an IPv4 and an IPv6 address
        // gets a listener on just one of them. With port 0 the kernel picks the port, which
        // local_addr then tells.
        return detail::each_addr<TcpListener>(addrs, [](const SocketAddr& a) { return bind_one(a); });
    }
    static IoResult<TcpListener> bind_one(const SocketAddr& a) {
        zel::Result<i32, io::RawError> r = sock::TcpListener::bind(&a);
        if (r.is_err()) return IoResult<TcpListener>::err(io::Error::from_raw(r.error_unchecked()));
        return IoResult<TcpListener>::ok(TcpListener(sock::TcpListener::from_raw(r.value_unchecked())));
    }

    explicit TcpListener(sock::TcpListener l) : inner_(std::move(l)) {}
    const sock::TcpListener& as_inner() const { return inner_; }
    const sock::Socket& socket() const { return inner_.socket(); }
    static TcpListener from_inner(FileDesc fd) {
        return TcpListener(sock::TcpListener(sock::Socket::from_inner(std::move(fd))));
    }
    FileDesc into_inner() { return inner_.into_socket().into_inner(); }
    static TcpListener from_raw_fd(i32 fd) { return TcpListener(sock::TcpListener(sock::Socket::from_raw_fd(fd))); }
    i32 as_raw_fd() const { return socket().as_raw_fd(); }
    i32 into_raw_fd() { return inner_.into_socket().into_raw_fd(); }

    IoResult<Accepted> accept() const {
        // A placeholder for accept to write the peer's address into; it is not returned when
        // accept fails.
        SocketAddr peer = SocketAddr(SocketAddrV4());
        zel::Result<i32, io::RawError> r = inner_.accept(&peer);
        if (r.is_err()) return IoResult<Accepted>::err(io::Error::from_raw(r.error_unchecked()));
        return IoResult<Accepted>::ok(Accepted{TcpStream(sock::TcpStream::from_raw(r.value_unchecked())), peer});
    }
    Incoming incoming() const { return Incoming(this); }
    // Needs an rvalue, as in `std::move(l).into_incoming()`, because the listener is moved into
    // the iterator.
    inline IntoIncoming into_incoming() &&;

    IoResult<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    // Both listeners draw on one queue of connections, so each connection is accepted through only
    // one of them.
    IoResult<TcpListener> try_clone() const {
        IoResult<sock::Socket> d = socket().duplicate();
        if (d.is_err()) return IoResult<TcpListener>::err(std::move(d.error()));
        return IoResult<TcpListener>::ok(TcpListener(sock::TcpListener(std::move(d.value_unchecked()))));
    }
    IoResult<Unit> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    IoResult<u32> ttl() const { return inner_.ttl(); }
    IoResult<Unit> set_only_v6(bool v) const { return inner_.set_only_v6(v); }
    IoResult<bool> only_v6() const { return inner_.only_v6(); }
    // Once on, accept fails when no connection is waiting, and a loop over incoming then gets such
    // errors one after another without pausing.
    IoResult<Unit> set_nonblocking(bool v) const { return socket().set_nonblocking(v); }
    IoResult<Option<io::Error>> take_error() const { return socket().take_error(); }

private:
    sock::TcpListener inner_;
};
static_assert(sizeof(TcpListener) == 4);

inline Option<IoResult<TcpStream>> Incoming::next() {
    IoResult<Accepted> a = l_->accept();
    // A failed accept is handed out as an item and does not end the iteration; the caller decides
    // whether to go on.
    if (a.is_err()) return Option<IoResult<TcpStream>>(IoResult<TcpStream>::err(std::move(a.error())));
    // The peer's address is dropped here; peer_addr on the stream can still ask for it.
    return Option<IoResult<TcpStream>>(IoResult<TcpStream>::ok(std::move(a.value_unchecked().stream)));
}

class IntoIncoming {
public:
    explicit IntoIncoming(TcpListener l) : l_(std::move(l)) {}
    // The borrowing iterator is made anew for each step. Storing it would leave its pointer aimed
    // at the old l_ once this object is moved.
    Option<IoResult<TcpStream>> next() { return Incoming(&l_).next(); }

private:
    TcpListener l_;
};

// Defined down here because IntoIncoming has to be a complete type first.
inline IntoIncoming TcpListener::into_incoming() && { return IntoIncoming(std::move(*this)); }

}  // namespace zel::net::tcp

namespace zel::net {
using tcp::Incoming;
using tcp::IntoIncoming;
using tcp::TcpListener;
using tcp::TcpStream;
}  // namespace zel::net

namespace zel::fmt {
template <> struct Debug<net::tcp::TcpStream> {
    static Result fmt(const net::tcp::TcpStream& s, Formatter& f) {
        return sys::net::connection::socket::debug_tcp_stream(&s.as_inner(), &f);
    }
};
template <> struct Debug<net::tcp::TcpListener> {
    static Result fmt(const net::tcp::TcpListener& s, Formatter& f) {
        return sys::net::connection::socket::debug_tcp_listener(&s.as_inner(), &f);
    }
};
}  // namespace zel::fmt
