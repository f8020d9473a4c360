// Runs each Unix-domain operation once, for a test that watches the system
// calls under strace: DIR holds the sockets it makes. Exits 0 when every
// operation succeeded, else 1 at the first that failed.
#include <stdio.h>

#include <string>

#include "zel/system/os/unix/net/net.hpp"

namespace unet = zel::os::unix_::net;

namespace {
// The length is taken from s.size(). The strings built at the call sites, such as dir + "/l.sock",
// live until the end of the full expression, so the bytes stay valid through the call that uses
// the path.
zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}
zel::Bytes bytes(const char* s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s), __builtin_strlen(s)); }
// The return value is the exit status, so main can report a step and leave in one statement.
int fail(const char* what) {
    fprintf(stderr, "unix_probe: %s failed\n", what);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage");
    std::string dir = argv[1];
    zel::io::IoResult<unet::UnixListener> l = unet::UnixListener::bind(path_of(dir + "/l.sock"));
    if (l.is_err()) return fail("bind");
    // One thread can connect before it accepts because the kernel queues the connection on the
    // listening socket. The accept below then finds it waiting.
    zel::io::IoResult<unet::UnixStream> c = unet::UnixStream::connect(path_of(dir + "/l.sock"));
    if (c.is_err()) return fail("connect");
    zel::io::IoResult<unet::listener::Accepted> a = l.value().accept();
    if (a.is_err()) return fail("accept");
    if (a.value().stream.peer_cred().is_err()) return fail("peer_cred");
    // This byte has to be sent before the receive below, which would otherwise block with nobody
    // left to write.
    if (c.value().write_all(bytes("x")).is_err()) return fail("write");
    // Control message headers need this alignment. No descriptors are sent here, so the space
    // stays unused.
    alignas(8) zel::u8 space[32];
    unet::SocketAncillary anc(space);
    zel::u8 b;
    zel::io::IoSliceMut in(zel::BytesMut(&b, 1));
    if (a.value().stream.recv_vectored_with_ancillary(zel::Slice<zel::io::IoSliceMut>(&in, 1), &anc).is_err())
        return fail("recvmsg");
    if (c.value().set_passcred(true).is_err()) return fail("passcred");

    zel::io::IoResult<unet::UnixDatagram> d = unet::UnixDatagram::bind(path_of(dir + "/d.sock"));
    if (d.is_err()) return fail("datagram bind");
    zel::io::IoResult<unet::UnixDatagram> u = unet::UnixDatagram::unbound();
    if (u.is_err()) return fail("unbound");
    // This datagram and the one from send() below both queue on d. recv_from takes "to", and peek
    // then finds "send" and leaves it there, so neither call waits.
    if (u.value().send_to(bytes("to"), path_of(dir + "/d.sock")).is_err()) return fail("send_to");
    if (u.value().connect(path_of(dir + "/d.sock")).is_err()) return fail("datagram connect");
    if (u.value().send(bytes("send")).is_err()) return fail("send");
    zel::u8 buf[8];
    if (d.value().recv_from(zel::BytesMut(buf, sizeof buf)).is_err()) return fail("recv_from");
    if (d.value().peek(zel::BytesMut(buf, sizeof buf)).is_err()) return fail("peek");
    if (unet::UnixDatagram::pair().is_err()) return fail("pair");
    return 0;
}
