// An echo server and its client in one program, as the Ovel compiler would
// emit it: over a Unix-domain socket, the client hands the server an open
// file (its descriptor travels as SCM_RIGHTS) and the server answers with
// what it reads through it, then echoes. The server runs on a thread of
// its own; everything the client receives is printed.
//
//   zel_echo FILE     FILE's contents travel by descriptor
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/core/dyn.hpp"
#include "zel/system/env/env.hpp"
#include "zel/system/fs/dirs.hpp"
#include "zel/system/fs/fs.hpp"
#include "zel/system/io/print.hpp"
#include "zel/system/os/fd/owned.hpp"
#include "zel/system/os/unix/net/net.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/thread/spawn.hpp"

namespace {

namespace unet = zel::os::unix_::net;
using zel::io::IoResult;

zel::Bytes bytes_of(zel::Str s) { return s.as_bytes(); }

// The Unix server: one connection; the first message carries a
// descriptor, answered with what the server reads through it; then every
// further byte is echoed until the client shuts its half down.
int unix_server(const unet::UnixListener* listener) {
    IoResult<unet::listener::Accepted> conn = listener->accept();
    if (conn.is_err()) {
        zel::eprintln<"unix server: accept: {}">(conn.error());
        return 1;
    }
    const unet::UnixStream& s = conn.value().stream;
    alignas(8) zel::u8 control[64];
    unet::SocketAncillary anc(control);
    zel::u8 data[64];
    zel::io::IoSliceMut in(zel::BytesMut(data, sizeof data));
    IoResult<zel::usize> n = s.recv_vectored_with_ancillary(zel::Slice<zel::io::IoSliceMut>(&in, 1), &anc);
    if (n.is_err()) {
        zel::eprintln<"unix server: receive: {}">(n.error());
        return 1;
    }
    zel::string::String reply =
        zel::format<"no descriptor came with {:?}">(zel::Str(reinterpret_cast<const char*>(data), n.value()));
    unet::Messages messages = anc.messages();
    for (auto m = messages.next(); m.is_some(); m = messages.next()) {
        if (m.value().is_err() || !m.value().value().is_scm_rights()) continue;
        unet::ScmRights fds = m.value().value().scm_rights();
        zel::Option<zel::i32> fd = fds.next();
        if (fd.is_none()) continue;
        // Handed over by the iteration: the file owns it from here.
        zel::fs::File file = zel::os::fd::OwnedFd::from_raw_fd(fd.value()).into<zel::fs::File>();
        zel::string::String content;
        IoResult<zel::usize> r = file.read_to_string(&content);
        if (r.is_err()) reply = zel::format<"reading the descriptor failed: {}">(r.error());
        else reply = zel::format<"the file says: {}">(content.as_str());
    }
    if (IoResult<zel::Unit> w = s.write_all(reply.as_bytes()); w.is_err()) {
        zel::eprintln<"unix server: reply: {}">(w.error());
        return 1;
    }
    for (;;) {
        IoResult<zel::usize> got = s.read(zel::BytesMut(data, sizeof data));
        if (got.is_err()) {
            zel::eprintln<"unix server: read: {}">(got.error());
            return 1;
        }
        if (got.value() == 0) return 0;
        if (IoResult<zel::Unit> w = s.write_all(zel::Bytes(data, got.value())); w.is_err()) return 1;
    }
}

// Reads until the peer has shut its half down.
zel::string::String read_rest(const unet::UnixStream& s) {
    zel::string::String all;
    IoResult<zel::usize> r = s.read_to_string(&all);
    if (r.is_err()) zel::eprintln<"read: {}">(r.error());
    return all;
}

int unix_half(zel::path::Path file) {
    zel::path::PathBuf sock = zel::env::temp_dir().join(zel::format<"zel-echo-{}.sock">(zel::process::id()).as_str());
    IoResult<unet::UnixListener> listener = unet::UnixListener::bind(sock);
    if (listener.is_err()) {
        zel::eprintln<"unix: bind {}: {}">(sock.display(), listener.error());
        return 1;
    }
    const unet::UnixListener* l = &listener.value();
    auto server = zel::thread::Builder().name("unix-server").spawn([l] { return unix_server(l); });
    if (server.is_err()) return 1;

    IoResult<unet::UnixStream> client = unet::UnixStream::connect(sock);
    if (client.is_err()) {
        zel::eprintln<"unix: connect: {}">(client.error());
        return 1;
    }
    const unet::UnixStream& c = client.value();
    IoResult<unet::UCred> cred = c.peer_cred();
    if (cred.is_ok())
        zel::println<"unix: connected to {:?}, the server is this process: {}">(
            c.peer_addr().value(), cred.value().pid.value() == static_cast<zel::i32>(zel::process::id()));
    IoResult<zel::fs::File> f = zel::fs::File::open(file);
    if (f.is_err()) {
        zel::eprintln<"unix: open {}: {}">(file.display(), f.error());
        return 1;
    }
    alignas(8) zel::u8 control[64];
    unet::SocketAncillary anc(control);
    zel::i32 fd = f.value().as_raw_fd();
    anc.add_fds(zel::Slice<const zel::i32>(&fd, 1));
    zel::io::IoSlice out(bytes_of("here is a file"));
    IoResult<zel::usize> sent = c.send_vectored_with_ancillary(zel::Slice<const zel::io::IoSlice>(&out, 1), &anc);
    if (sent.is_err()) {
        zel::eprintln<"unix: send: {}">(sent.error());
        return 1;
    }
    zel::u8 buf[256];
    IoResult<zel::usize> n = c.read(zel::BytesMut(buf, sizeof buf));
    if (n.is_err()) return 1;
    zel::println<"unix: {}">(zel::Str(reinterpret_cast<const char*>(buf), n.value()));
    if (c.write_all(bytes_of("echo over unix")).is_err() || c.shutdown(zel::net::Shutdown::Write).is_err()) return 1;
    zel::string::String echoed = read_rest(c);
    zel::println<"unix: echoed: {}">(echoed.as_str());
    auto joined = server.value().join();
    (void)zel::fs::remove_file(sock);
    return joined.is_ok() ? joined.value() : 1;
}

int ovel_main() {
    zel::env::ArgsOs args = zel::env::args_os();
    args.next();
    zel::Option<zel::ffi::os_str::OsString> file = args.next();
    if (file.is_none()) {
        zel::eprintln<"usage: zel_echo FILE">();
        return 2;
    }
    int status = unix_half(zel::path::Path(file.value().as_os_str()));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    auto user_main = [] { return ovel_main(); };
    zel::rt::MainFn fn = zel::dyn_fn<zel::i32>(user_main);
    return static_cast<int>(zel::rt::lang_start_internal(fn, argc, reinterpret_cast<const zel::u8* const*>(argv),
                                                         zel::rt::SIGPIPE_DEFAULT));
}
