// Unix-domain sockets for programs: addresses, ancillary data, and the
// names of the module gathered in os::unix::net. The types themselves are
// declared with their system calls (zel/system/sys/os/unix/net/); the Linux
// extensions (abstract names, SO_PASSCRED, SO_MARK) are members there.
//
//   auto addr = zel::os::unix_::net::SocketAddr::from_abstract_name(name);
//   u8 space[64];
//   zel::os::unix_::net::SocketAncillary anc(space);
//   anc.add_fds(fds);
#pragma once

#include "zel/system/sys/os/unix/net/addr.hpp"
#include "zel/system/sys/os/unix/net/ancillary.hpp"

namespace zel::os::unix_::net {
using addr::SocketAddr;
using ancillary::AncillaryData;
using ancillary::AncillaryError;
using ancillary::Messages;
using ancillary::ScmCredentials;
using ancillary::ScmRights;
using ancillary::SocketAncillary;
using ancillary::SocketCred;
}  // namespace zel::os::unix_::net
