// The Unix-domain socket types with Python as the peer: streams through a
// listener (pathname and abstract addresses), pairs, datagrams from bound
// and unbound senders, peer credentials, descriptors passed both ways, the
// socket options, the Debug forms, and the errors of over-long paths and
// exhausted descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "python_peer.hpp"
#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/system/os/fd/owned.hpp"
#include "zel/system/os/unix/net/net.hpp"

namespace net = zel::os::unix_::net;
using net::SocketAddr;
using net::SocketAncillary;
using net::UnixDatagram;
using net::UnixListener;
using net::UnixStream;
using zel::u8;
using zel::io::ErrorKind;
using zel::io::IoResult;

namespace {

zel::Bytes bytes(const std::string& s) { return zel::Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
zel::path::Path path_of(const std::string& s) { return zel::path::Path(bytes(s)); }
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
// The user-facing text of an error, as opposed to the Debug form that debug() gives.
std::string message(const zel::io::Error& e) { return text(zel::format<"{}">(e)); }
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }
// The Debug form expected for a bound path: /tmp/a gives "/tmp/a" (pathname), quotes included.
// Nothing is escaped here, so it suits plain paths.
std::string pathname_form(const std::string& p) { return "\"" + p + "\" (pathname)"; }

// Does a single read of up to 256 bytes, so it relies on short messages that arrive in one piece.
// End of stream gives an empty string and a failure gives "<error>". The check is an EXPECT
// because an ASSERT cannot return from a function that has a result.
std::string read_some(const UnixStream& s) {
    char buf[256];
    IoResult<zel::usize> n = s.read(zel::BytesMut(reinterpret_cast<u8*>(buf), sizeof buf));
    EXPECT_TRUE(n.is_ok());
    return n.is_ok() ? std::string(buf, n.value()) : std::string("<error>");
}

// An argument that starts with '@' stands for an abstract name: the '@' is replaced by a zero
// byte. The backslash is doubled so that Python sees the escape; a real zero byte in this literal
// would cut the script short when it becomes a std::string. The 12 bytes of credentials unpack as
// one signed and two unsigned 32-bit integers. The script sends "ping" and then waits, so the test
// has to read first and answer second.
const char* PY_ECHO_CLIENT =
    "import os, socket, sys\n"
    "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
    "name = sys.argv[1].encode()\n"
    "s.connect(b'\\0' + name[1:] if name.startswith(b'@') else name)\n"
    "cred = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12)\n"
    "import struct\n"
    "print('peer %d:%d:%d' % struct.unpack('iII', cred))\n"
    "print('me %d:%d:%d' % (os.getpid(), os.getuid(), os.getgid()))\n"
    "s.sendall(b'ping')\n"
    "print('got', s.recv(100).decode())\n"
    "sys.stdout.flush()\n";

// Finds the first line that starts with the tag and a space and returns the rest: for tag "got",
// the line "got pong" gives "pong", cut at 3 + 1. A missing tag gives a text that shows up in the
// failed comparison.
std::string line_of(const std::string& out, const std::string& tag) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, tag.size() + 1, tag + " ") == 0) return l.substr(tag.size() + 1);
    return "<missing " + tag + ">";
}

// Uses the same pid:uid:gid layout as the script's output, so the two sides can be compared as
// strings.
std::string cred_text(const net::UCred& c) {
    return std::to_string(c.pid.value()) + ":" + std::to_string(c.uid) + ":" + std::to_string(c.gid);
}
std::string my_cred() {
    return std::to_string(getpid()) + ":" + std::to_string(getuid()) + ":" + std::to_string(getgid());
}

}  // namespace

// Runs one conversation over both kinds of address. The script and the checks are shared, and a
// leading '@' in the argument selects the abstract case on both sides.
TEST(UnixListener, PythonClientsOverPathnameAndAbstractAddresses) {
    zel_test::TempDir dir;
    std::string path = dir / "listen.sock";
    // Abstract names are not files, so the temporary directory does not keep two runs apart. The
    // process id in the name does.
    std::string abstract = "zel-unix-test-" + std::to_string(getpid());
    struct Case {
        std::string arg;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        // They receive the argument with its '@' still in place.
        IoResult<UnixListener> (*bind)(const std::string&);
    } cases[] = {
        {path, [](const std::string& p) { return UnixListener::bind(path_of(p)); }},
        {"@" + abstract,
         [](const std::string& p) {
             // substr(1) drops the '@' marker, which is a convention of this test and not part of
             // the address.
             SocketAddr a = SocketAddr::from_abstract_name(bytes(p.substr(1))).value();
             return UnixListener::bind_addr(a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        IoResult<UnixListener> l = c.bind(c.arg);
        ASSERT_TRUE(l.is_ok()) << message(l.error());
        SocketAddr local = l.value().local_addr().value();
        if (c.arg[0] == '@') {
            EXPECT_EQ(debug(local), "\"" + abstract + "\" (abstract)");
        } else {
            EXPECT_EQ(debug(local), pathname_form(path));
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
        }
        EXPECT_EQ(debug(l.value()),
                  "UnixListener { fd: " + std::to_string(l.value().as_raw_fd()) + ", local: " + debug(local) + " }");

        // The listener exists before the child starts, so the client's connect cannot come too
        // early. No descriptor is lent (-1), because the client makes its own socket.
        zel_test::PythonPeer py(PY_ECHO_CLIENT, -1, {c.arg});
        IoResult<net::listener::Accepted> a = l.value().accept();
        ASSERT_TRUE(a.is_ok());
        const UnixStream& s = a.value().stream;
        // The client never bound: unnamed.
        EXPECT_TRUE(a.value().addr.is_unnamed());
        // Accepted sockets must be close-on-exec too, or a later child process would inherit them.
        EXPECT_EQ(fcntl(s.as_raw_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        // The script blocks in recv after its "ping", so this read and the reply below follow its
        // order.
        EXPECT_EQ(read_some(s), "ping");
        ASSERT_TRUE(s.write_all(bytes("pong")).is_ok());
        EXPECT_EQ(debug(s), "UnixStream { fd: " + std::to_string(s.as_raw_fd()) + ", local: " + debug(local) +
                                ", peer: (unnamed) }");
        IoResult<net::UCred> cred = s.peer_cred();
        ASSERT_TRUE(cred.is_ok());
        // finish() reads the child's output to its end and waits for it to exit, so it must come
        // after "pong" is sent. Called earlier, both processes would wait for each other.
        zel_test::PythonPeer::Outcome o = py.finish();
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(line_of(o.out, "got"), "pong");
        // Both views of the credentials agree with the other process.
        EXPECT_EQ(cred_text(cred.value()), line_of(o.out, "me"));
        // The client sees the credentials of the process that listens, which is this test.
        EXPECT_EQ(line_of(o.out, "peer"), my_cred());
    }
}

// Covers binding a path twice and then serving three clients in turn through the incoming()
// iterator.
TEST(UnixListener, IncomingAndAddressInUse) {
    zel_test::TempDir dir;
    std::string path = dir / "in.sock";
    UnixListener l = std::move(UnixListener::bind(path_of(path)).value());
    // The first bind created the socket file, and binding to a name that exists fails.
    IoResult<UnixListener> again = UnixListener::bind(path_of(path));
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().kind(), ErrorKind::AddrInUse);
    // The client waits for one byte after it sends, so its connections come strictly one after
    // another and the texts n0, n1 and n2 arrive in loop order.
    zel_test::PythonPeer py(
        "import socket, sys\n"
        "for i in range(3):\n"
        "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "    s.connect(sys.argv[1])\n"
        "    s.sendall(b'n%d' % i)\n"
        "    s.recv(1)\n",
        -1, {path});
    net::Incoming in = l.incoming();
    for (int i = 0; i < 3; ++i) {
        // next() gives an option that holds a result, so both layers are checked before the stream
        // is moved out. If an assertion returns early, the destructor of py kills the child, which
        // may still be waiting for its byte.
        auto next = in.next();
        ASSERT_TRUE(next.is_some() && next.value().is_ok());
        UnixStream s = std::move(next.value().value());
        EXPECT_EQ(read_some(s), "n" + std::to_string(i));
        ASSERT_TRUE(s.write_all(bytes("k")).is_ok());
    }
    EXPECT_EQ(py.finish().status, 0);
}

// Each row gives a path and the expected failure of connect. Rows with a message are paths refused
// as invalid, and the others are errors from the operating system.
TEST(UnixStream, ConnectErrors) {
    zel_test::TempDir dir;
    // Taken before the first attempt, so that the count at the end reveals a socket left open on a
    // failure path.
    int before = zel_test::open_fd_count();
    // A Unix socket address on Linux has 108 bytes for the path, including the terminating zero. A
    // path of 108 characters is therefore the shortest that is too long, and 107 still fits. The
    // row with the embedded zero gives its length, 3, explicitly, because the string would
    // otherwise stop after "a".
    struct Case {
        std::string path;
        const char* message;  // nullptr: an OS error of the kind
        ErrorKind kind;
    } cases[] = {
        {dir / "missing", nullptr, ErrorKind::NotFound},
        {std::string(108, 'p'), "path must be shorter than SUN_LEN", ErrorKind::InvalidInput},
        {dir.path() + "/" + std::string(200, 'p'), "path must be shorter than SUN_LEN", ErrorKind::InvalidInput},
        {std::string("a\0b", 3), "paths must not contain interior null bytes", ErrorKind::InvalidInput},
        // A file that is not a socket.
        {dir.write("plain", "x"), nullptr, ErrorKind::ConnectionRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IoResult<UnixStream> s = UnixStream::connect(path_of(c.path));
        ASSERT_TRUE(s.is_err());
        EXPECT_EQ(s.error().kind(), c.kind);
        if (c.message) {
            EXPECT_EQ(message(s.error()), c.message);
        }
        // Binding to the missing path would succeed and create the socket, so this row ends here.
        if (c.kind == ErrorKind::NotFound) continue;
        // Where connecting fails for the path or because something else is
        // there, binding fails too.
        IoResult<UnixListener> l = UnixListener::bind(path_of(c.path));
        ASSERT_TRUE(l.is_err());
        // Invalid paths are refused in the same way for binding. For the plain file the kind
        // changes: connecting to it is refused, while binding finds the name already taken.
        EXPECT_EQ(l.error().kind(), c.message ? ErrorKind::InvalidInput : ErrorKind::AddrInUse);
        IoResult<UnixDatagram> d = UnixDatagram::bind(path_of(c.path));
        ASSERT_TRUE(d.is_err());
        EXPECT_EQ(d.error().kind(), c.message ? ErrorKind::InvalidInput : ErrorKind::AddrInUse);
    }
    // Every failed attempt closed its socket.
    EXPECT_EQ(zel_test::open_fd_count(), before);
}

// The steps build on each other: both directions must be empty before the timeout and
// end-of-stream checks, and shutting down and closing come last because they end the connection.
TEST(UnixStream, PairsCredentialsOptionsAndShutdown) {
    IoResult<net::stream::UnixStreamPair> p = UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    UnixStream& a = p.value().first;
    UnixStream& b = p.value().second;
    EXPECT_EQ(fcntl(a.as_raw_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Neither end of a pair ever connected to the other, so the kernel records the process that
    // created it as the peer.
    EXPECT_EQ(cred_text(a.peer_cred().value()), my_cred());
    EXPECT_TRUE(a.local_addr().value().is_unnamed());
    EXPECT_TRUE(a.peer_addr().value().is_unnamed());
    EXPECT_EQ(debug(a), "UnixStream { fd: " + std::to_string(a.as_raw_fd()) + ", local: (unnamed), peer: (unnamed) }");

    ASSERT_TRUE(a.write_all(bytes("abc")).is_ok());
    char buf[8];
    // Peeking copies two of the three bytes and removes none, which is why the next read still
    // returns all of "abc".
    EXPECT_EQ(b.peek(zel::BytesMut(reinterpret_cast<u8*>(buf), 2)).value(), 2u);
    EXPECT_EQ(read_some(b), "abc");

    // Vectored both ways.
    zel::io::IoSlice out[2] = {zel::io::IoSlice(bytes("he")), zel::io::IoSlice(bytes("llo"))};
    // Two buffers of 2 and 3 bytes go out as one run of 5. The reader splits them again: x takes
    // "he", and y takes "llo" and keeps 5 of its 8 bytes unused.
    EXPECT_EQ(a.write_vectored(zel::Slice<const zel::io::IoSlice>(out, 2)).value(), 5u);
    char x[2], y[8];
    zel::io::IoSliceMut in[2] = {zel::io::IoSliceMut(zel::BytesMut(reinterpret_cast<u8*>(x), 2)),
                                 zel::io::IoSliceMut(zel::BytesMut(reinterpret_cast<u8*>(y), 8))};
    EXPECT_EQ(b.read_vectored(zel::Slice<zel::io::IoSliceMut>(in, 2)).value(), 5u);
    EXPECT_EQ(std::string(x, 2) + std::string(y, 3), "hello");

    // Options.
    EXPECT_FALSE(a.passcred().value());
    ASSERT_TRUE(a.set_passcred(true).is_ok());
    EXPECT_TRUE(a.passcred().value());
    // For the kernel, a zero timeout means waiting without limit, the opposite of what a caller
    // would expect, so zero is refused as an error.
    IoResult<zel::Unit> zero = a.set_read_timeout(zel::Option<zel::time::Duration>(zel::time::Duration::zero()));
    ASSERT_TRUE(zero.is_err());
    EXPECT_EQ(message(zero.error()), "cannot set a 0 duration timeout");
    // Nothing is queued for a at this point, so the read below waits about 30 ms and then gives
    // up. The kernel reports this with the same error as an empty non-blocking socket, hence
    // WouldBlock in both cases.
    ASSERT_TRUE(a.set_read_timeout(zel::Option<zel::time::Duration>(zel::time::Duration::from_millis(30))).is_ok());
    IoResult<zel::usize> timed = a.read(zel::BytesMut(reinterpret_cast<u8*>(buf), 1));
    ASSERT_TRUE(timed.is_err());
    EXPECT_EQ(timed.error().kind(), ErrorKind::WouldBlock);
    ASSERT_TRUE(a.set_nonblocking(true).is_ok());
    IoResult<zel::usize> nb = a.read(zel::BytesMut(reinterpret_cast<u8*>(buf), 1));
    ASSERT_TRUE(nb.is_err());
    EXPECT_EQ(nb.error().kind(), ErrorKind::WouldBlock);
    // A read that timed out or would have blocked leaves no pending error on the socket.
    EXPECT_TRUE(a.take_error().value().is_none());

    // A clone is the same connection, numbered 3 or above.
    UnixStream c = std::move(b.try_clone().value());
    EXPECT_GE(c.as_raw_fd(), 3);
    EXPECT_EQ(fcntl(c.as_raw_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // All data sent from a has been read by now, so the clone sees end of stream at once, as an
    // empty string.
    ASSERT_TRUE(a.shutdown(zel::net::Shutdown::Write).is_ok());
    EXPECT_EQ(read_some(c), "");

    // Writing to a closed peer is an error, not a signal (the test would
    // end with SIGPIPE).
    {
        // b and c refer to the same socket, so both have to be closed before the peer is gone. The
        // moves bring them into this scope, whose end closes them.
        UnixStream gone = std::move(b);
        UnixStream gone_too = std::move(c);
    }
    IoResult<zel::usize> w = a.write(bytes("x"));
    ASSERT_TRUE(w.is_err());
    EXPECT_EQ(w.error().kind(), ErrorKind::BrokenPipe);
}

// Moves a stream into an owned descriptor and back, then asks for credentials on something that is
// not a socket.
TEST(UnixStream, OwnedFdConversionsAndPeerCredOfANonSocket) {
    IoResult<net::stream::UnixStreamPair> p = UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    int fd = p.value().first.as_raw_fd();
    // Ownership moves with the value while the number stays the same. The write after the way back
    // shows that the descriptor was not closed in between.
    zel::os::fd::OwnedFd o = zel::os::fd::OwnedFd::from(std::move(p.value().first));
    EXPECT_EQ(o.as_raw_fd(), fd);
    UnixStream back = o.into<UnixStream>();
    EXPECT_EQ(back.as_raw_fd(), fd);
    ASSERT_TRUE(back.write_all(bytes("q")).is_ok());
    EXPECT_EQ(read_some(p.value().second), "q");

    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    // The stream takes over the read end and closes it, so the end of the test closes just
    // pipefd[1] by hand.
    UnixStream not_socket = UnixStream::from_raw_fd(pipefd[0]);
    IoResult<net::UCred> c = not_socket.peer_cred();
    ASSERT_TRUE(c.is_err());
    EXPECT_EQ(c.error().raw_os_error().value(), ENOTSOCK);
    // The addresses of a pipe cannot be queried, so the Debug form leaves out local and peer and
    // still prints the descriptor.
    EXPECT_EQ(debug(not_socket), "UnixStream { fd: " + std::to_string(pipefd[0]) + " }");
    close(pipefd[1]);
}

// Two pipes show that passed descriptors work. The test sends a write end and later reads what
// Python wrote to it; Python sends back a read end whose pipe it has already filled.
TEST(UnixStream, DescriptorsBothWaysWithPython) {
    IoResult<net::stream::UnixStreamPair> p = UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    // The number is noted before the stream is moved away below. The child gets its copy while the
    // stream is still open here.
    int theirs = p.value().second.as_raw_fd();
    zel_test::PythonPeer py(
        "import os, socket\n"
        "s = socket.socket(fileno=3)\n"
        "msg, fds, flags, addr = socket.recv_fds(s, 100, 4)\n"
        "os.write(fds[0], b'written by python')\n"
        "r, w = os.pipe()\n"
        "os.write(w, b'from python')\n"
        "os.close(w)\n"
        "socket.send_fds(s, [msg.upper()], [r])\n",
        theirs);
    // The parent gives up its copy of Python's end. If the script fails early, the receive below
    // then sees end of stream instead of waiting forever.
    UnixStream second = std::move(p.value().second);
    { UnixStream drop = std::move(second); }
    const UnixStream& s = p.value().first;
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    // One descriptor needs a control message of 24 bytes on 64-bit Linux, a 16-byte header and 4
    // bytes padded to 8, so 64 bytes leave room to spare.
    alignas(8) u8 space[64];
    SocketAncillary out(space);
    ASSERT_TRUE(out.add_fds(zel::Slice<const int>(&pipefd[1], 1)));
    zel::io::IoSlice o(bytes("carry"));
    // On a stream, descriptors travel along with ordinary data, so at least one byte has to go
    // with them. "carry" does this and is also checked on its return in capitals.
    IoResult<zel::usize> sent = s.send_vectored_with_ancillary(zel::Slice<const zel::io::IoSlice>(&o, 1), &out);
    ASSERT_TRUE(sent.is_ok());
    EXPECT_EQ(sent.value(), 5u);
    // Our copy can be closed once the send is done, because the message in transit holds its own
    // reference to the pipe.
    close(pipefd[1]);

    alignas(8) u8 rspace[64];
    SocketAncillary in(rspace);
    char buf[16];
    zel::io::IoSliceMut i(zel::BytesMut(reinterpret_cast<u8*>(buf), sizeof buf));
    IoResult<zel::usize> got = s.recv_vectored_with_ancillary(zel::Slice<zel::io::IoSliceMut>(&i, 1), &in);
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(std::string(buf, got.value()), "CARRY");
    // Walks the control messages that came with the data. The first one carries descriptors, and
    // its first entry is the pipe's read end.
    net::Messages m = in.messages();
    auto first = m.next();
    ASSERT_TRUE(first.is_some() && first.value().is_ok());
    zel::Option<int> fd = first.value().value().scm_rights().next();
    ASSERT_TRUE(fd.is_some());
    // Wrapped at once, so that the received descriptor is closed even when a later check returns
    // early.
    zel::os::fd::OwnedFd received = zel::os::fd::OwnedFd::from_raw_fd(fd.value());
    char rbuf[32];
    // Python wrote to both pipes before it sent its reply, so neither read has to wait. The counts
    // are the lengths of the texts: 11 for "from python" and 17 for "written by python".
    EXPECT_EQ(read(received.as_raw_fd(), rbuf, sizeof rbuf), 11);
    EXPECT_EQ(std::string(rbuf, 11), "from python");
    EXPECT_EQ(read(pipefd[0], rbuf, sizeof rbuf), 17);
    EXPECT_EQ(std::string(rbuf, 17), "written by python");
    close(pipefd[0]);
    EXPECT_EQ(py.finish().status, 0);
}

// Receives from a sender without a name and from one with a name, then answers the named one in
// two ways.
TEST(UnixDatagram, SendersBoundAndUnbound) {
    zel_test::TempDir dir;
    std::string path = dir / "d.sock";
    std::string theirs = dir / "py.sock";
    IoResult<UnixDatagram> d = UnixDatagram::bind(path_of(path));
    ASSERT_TRUE(d.is_ok());
    const UnixDatagram& u = d.value();
    EXPECT_EQ(debug(u),
              "UnixDatagram { fd: " + std::to_string(u.as_raw_fd()) + ", local: " + pathname_form(path) + " }");
    // The second socket is bound before it sends, so its address comes with the datagram and can
    // be answered. The script then expects exactly two replies.
    zel_test::PythonPeer py(
        "import socket, sys\n"
        "a = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "a.sendto(b'anonymous', sys.argv[1])\n"
        "b = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "b.bind(sys.argv[2])\n"
        "b.sendto(b'named', sys.argv[1])\n"
        "print('reply', b.recv(100).decode())\n"
        "print('reply', b.recv(100).decode())\n",
        -1, {path, theirs});
    char buf[64];
    zel::BytesMut m(reinterpret_cast<u8*>(buf), sizeof buf);
    // The peek leaves the datagram in the queue, so the recv_from after it gets the same 9 bytes,
    // "anonymous".
    IoResult<net::datagram::RecvFrom> r = u.peek_from(m);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().count, 9u);
    r = u.recv_from(m);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::string(buf, r.value().count), "anonymous");
    EXPECT_TRUE(r.value().addr.is_unnamed());
    EXPECT_EQ(debug(r.value().addr), "(unnamed)");
    // r now holds the named sender's address, which the connected socket below uses as its target.
    r = u.recv_from(m);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::string(buf, r.value().count), "named");
    EXPECT_EQ(debug(r.value().addr), pathname_form(theirs));
    // Back by path, then by the address received, from a connected socket.
    EXPECT_EQ(u.send_to(bytes("by path"), path_of(theirs)).value(), 7u);
    // Connecting a datagram socket sets its destination and gives it no name of its own, so its
    // local address stays unnamed.
    UnixDatagram c = std::move(UnixDatagram::unbound().value());
    ASSERT_TRUE(c.connect_addr(r.value().addr).is_ok());
    EXPECT_EQ(debug(c.peer_addr().value()), pathname_form(theirs));
    EXPECT_EQ(debug(c), "UnixDatagram { fd: " + std::to_string(c.as_raw_fd()) +
                            ", local: (unnamed), peer: " + pathname_form(theirs) + " }");
    EXPECT_EQ(c.send(bytes("connected")).value(), 9u);
    // Both replies have to be sent before this call, since the script ends after its second recv.
    zel_test::PythonPeer::Outcome o = py.finish();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "reply by path\nreply connected\n");
    // The destination of a send is held to the same length limit as a path for bind or connect.
    IoResult<zel::usize> too_long = u.send_to(bytes("x"), path_of(std::string(108, 'z')));
    ASSERT_TRUE(too_long.is_err());
    EXPECT_EQ(message(too_long.error()), "path must be shorter than SUN_LEN");
}

// Passes a descriptor to a path from an unbound socket, then checks a pair and its options.
TEST(UnixDatagram, PairsAncillaryToAPathMarkAndPasscred) {
    zel_test::TempDir dir;
    std::string theirs = dir / "fds.sock";
    // The socket is bound under a temporary name and then renamed, so the final path appears when
    // the socket is ready. The wait below can therefore take the mere existence of the path as its
    // signal to send.
    zel_test::PythonPeer py(
        "import os, socket, sys, time\n"
        "b = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "b.bind(sys.argv[1] + '.tmp')\n"
        "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
        "msg, fds, flags, addr = socket.recv_fds(b, 100, 4)\n"
        "print(msg.decode(), len(fds), os.read(fds[0], 10).decode())\n",
        -1, {theirs});
    while (access(theirs.c_str(), F_OK) != 0) usleep(1000);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    // The pipe is filled before its read end is sent, so Python's os.read finds the 5 bytes
    // waiting.
    ASSERT_EQ(write(pipefd[1], "piped", 5), 5);
    UnixDatagram u = std::move(UnixDatagram::unbound().value());
    alignas(8) u8 space[32];
    SocketAncillary anc(space);
    ASSERT_TRUE(anc.add_fds(zel::Slice<const int>(&pipefd[0], 1)));
    zel::io::IoSlice o(bytes("dgram"));
    // The socket is not connected, so the destination is given with the message.
    IoResult<zel::usize> n =
        u.send_vectored_with_ancillary_to(zel::Slice<const zel::io::IoSlice>(&o, 1), &anc, path_of(theirs));
    ASSERT_TRUE(n.is_ok());
    zel_test::PythonPeer::Outcome out = py.finish();
    EXPECT_EQ(out.status, 0);
    // The three parts are the text of the datagram, the number of descriptors received and what
    // was read from the first.
    EXPECT_EQ(out.out, "dgram 1 piped\n");
    close(pipefd[0]);
    close(pipefd[1]);

    IoResult<net::datagram::UnixDatagramPair> p = UnixDatagram::pair();
    ASSERT_TRUE(p.is_ok());
    EXPECT_EQ(p.value().first.send(bytes("one")).value(), 3u);
    char buf[8];
    EXPECT_EQ(p.value().second.recv(zel::BytesMut(reinterpret_cast<u8*>(buf), sizeof buf)).value(), 3u);
    // Switched on after the datagram has been received, so the plain recv above runs without it.
    ASSERT_TRUE(p.value().second.set_passcred(true).is_ok());
    EXPECT_TRUE(p.value().second.passcred().value());
    // SO_MARK needs CAP_NET_ADMIN: set where we have it, refused otherwise.
    IoResult<zel::Unit> mark = p.value().first.set_mark(0x1234);
    if (mark.is_ok()) {
        // Read back with a direct system call, so the check does not depend on the library's own
        // view of the option.
        zel::u32 v = 0;
        socklen_t len = sizeof v;
        ASSERT_EQ(getsockopt(p.value().first.as_raw_fd(), SOL_SOCKET, SO_MARK, &v, &len), 0);
        EXPECT_EQ(v, 0x1234u);
    } else if (ZEL_EMULATED && mark.error().raw_os_error().value() == ENOPROTOOPT) {
        // qemu-user does not pass SO_MARK on to the kernel.
    } else {
        EXPECT_EQ(mark.error().raw_os_error().value(), EPERM);
    }
}

// Four operations that create a descriptor must report EMFILE when none is free, and the listener
// must still work afterwards.
TEST(UnixSockets, ExhaustedDescriptors) {
    zel_test::TempDir dir;
    std::string path = dir / "l.sock";
    UnixListener l = std::move(UnixListener::bind(path_of(path)).value());
    // Queued before the limit drops, so accept has a connection to take. The lack of a descriptor
    // is then what makes it fail, and it does not block.
    UnixStream client = std::move(UnixStream::connect(path_of(path)).value());
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // No descriptor free below the limit.
    int highest = 0;
    // Finds the highest open descriptor among the first 1024 numbers.
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    struct rlimit low = old;
    // The limit is one above the highest number allowed: with highest at 5, a limit of 6 permits 0
    // to 5.
    low.rlim_cur = static_cast<rlim_t>(highest + 1);
    std::vector<int> filler;
    // dup gives the lowest free number, so going upwards plugs each gap in turn. With 0, 1, 2 and
    // 5 open, this adds 3 and 4.
    for (int fd = 0; fd <= highest; ++fd)
        if (fcntl(fd, F_GETFD) == -1) filler.push_back(dup(0));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // The four results are collected first and checked after the limit is restored. A failing
    // assertion in between would return with the low limit in force and disturb the tests that
    // follow.
    IoResult<net::listener::Accepted> a = l.accept();
    IoResult<net::stream::UnixStreamPair> p = UnixStream::pair();
    IoResult<UnixDatagram> u = UnixDatagram::unbound();
    IoResult<UnixStream> c = UnixStream::connect(path_of(path));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    // The gaps are opened again before the checks, so the final accept has free descriptors.
    for (int fd : filler) close(fd);
    ASSERT_TRUE(a.is_err());
    EXPECT_EQ(a.error().raw_os_error().value(), EMFILE);
    EXPECT_EQ(a.error().kind(), ErrorKind::TooManyOpenFiles);
    ASSERT_TRUE(p.is_err());
    EXPECT_EQ(p.error().raw_os_error().value(), EMFILE);
    ASSERT_TRUE(u.is_err());
    EXPECT_EQ(u.error().raw_os_error().value(), EMFILE);
    ASSERT_TRUE(c.is_err());
    EXPECT_EQ(c.error().raw_os_error().value(), EMFILE);
    // The pending connection waited: accepted now.
    ASSERT_TRUE(l.accept().is_ok());
}

TEST(UnixSockets, SocketsOfAnotherFamilyAreRefused) {
    // An IPv4 listener and datagram socket on the loopback, taken over as
    // Unix-domain ones: every address they report is refused, and an
    // accepted connection whose address is refused is closed.
    int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(tcp, 4), 0);
    socklen_t len = sizeof a;
    // Port 0 was bound, so the kernel chose a port. This call stores it in a, which the client
    // then connects to.
    ASSERT_EQ(getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection completes in the listener's queue, so no thread has to accept at the same
    // time.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // l owns tcp from here on and closes it, while client stays a plain descriptor that is closed
    // by hand below.
    UnixListener l = UnixListener::from_raw_fd(tcp);
    const char* refused = "file descriptor did not correspond to a Unix socket";
    IoResult<SocketAddr> local = l.local_addr();
    ASSERT_TRUE(local.is_err());
    EXPECT_EQ(message(local.error()), refused);
    // As the local address is refused, the Debug form shows the descriptor alone.
    EXPECT_EQ(debug(l), "UnixListener { fd: " + std::to_string(tcp) + " }");
    // Counted with the listener and the client open, so an accepted socket that was kept after the
    // error would raise the number.
    int before = zel_test::open_fd_count();
    IoResult<net::listener::Accepted> acc = l.accept();
    ASSERT_TRUE(acc.is_err());
    EXPECT_EQ(message(acc.error()), refused);
    EXPECT_EQ(zel_test::open_fd_count(), before);
    // The connection was accepted and closed: the client sees its end.
    char c;
    // A result of 0 is end of stream. Were the accepted socket still open, this read would block.
    EXPECT_EQ(read(client, &c, 1), 0);
    close(client);

    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in u {};
    u.sin_family = AF_INET;
    u.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&u), sizeof u), 0);
    len = sizeof u;
    ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&u), &len), 0);
    // The socket sends to its own address, which puts one datagram in its queue and lets the
    // receive below return without a second socket.
    ASSERT_EQ(sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&u), sizeof u), 1);
    UnixDatagram d = UnixDatagram::from_raw_fd(udp);
    char buf[4];
    // The datagram does arrive, but its sender's address is an IPv4 one, so the whole receive is
    // reported as an error.
    IoResult<net::datagram::RecvFrom> r = d.recv_from(zel::BytesMut(reinterpret_cast<u8*>(buf), sizeof buf));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(message(r.error()), refused);
}
