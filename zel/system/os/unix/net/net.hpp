// Unix-domain sockets for programs: UnixStream, UnixListener, UnixDatagram,
// addresses, peer credentials and ancillary data, their names gathered in
// os::unix::net. The types themselves are
// declared with their system calls (zel/system/sys/os/unix/net/); the Linux
// extensions (abstract names, SO_PASSCRED, SO_MARK) are members there.
//
//   auto l = zel::os::unix_::net::UnixListener::bind("/run/app.sock");
//   auto addr = zel::os::unix_::net::SocketAddr::from_abstract_name(name);
//   u8 space[64];
//   zel::os::unix_::net::SocketAncillary anc(space);
//   anc.add_fds(fds);
#pragma once

#include "zel/system/sys/os/unix/net/addr.hpp"
#include "zel/system/sys/os/unix/net/ancillary.hpp"
#include "zel/system/sys/os/unix/net/datagram.hpp"
#include "zel/system/sys/os/unix/net/listener.hpp"
#include "zel/system/sys/os/unix/net/stream.hpp"
#include "zel/system/sys/os/unix/net/ucred.hpp"

namespace zel::os::unix_::net {
using addr::SocketAddr;
using ancillary::AncillaryData;
using ancillary::AncillaryError;
using ancillary::Messages;
using ancillary::ScmCredentials;
using ancillary::ScmRights;
using ancillary::SocketAncillary;
using ancillary::SocketCred;
using datagram::UnixDatagram;
using listener::Incoming;
using listener::UnixListener;
using stream::UnixStream;
using ucred::UCred;
}  // namespace zel::os::unix_::net
