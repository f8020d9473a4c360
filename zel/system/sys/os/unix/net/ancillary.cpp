/*
 * Carries out one sendmsg or recvmsg with control data held in the caller's SocketAncillary. Both
 * directions build a msghdr on the stack that points at the caller's buffers and that control
 * buffer. Sending passes just the control bytes in use, while receiving offers the full capacity
 * and then records what the kernel wrote.
 */
#include "zel/system/sys/os/unix/net/ancillary.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "zel/system/sys/io/error/unix.hpp"

namespace zel::os::unix_::net::ancillary {

namespace {
// The kernel refuses more than 1024 buffers in one call, so 1500 are cut to the first 1024 and the
// returned count covers those alone.
int iov_count(usize n) { return static_cast<int>(n < 1024 ? n : 1024); }
}  // namespace

RawIoResult<usize> send_vectored_with_ancillary_to_addr(i32 fd, const addr::SockaddrUn* to,
                                                        Slice<const ::zel::io::IoSlice> bufs,
                                                        SocketAncillary* ancillary) {
    ::msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    ::sockaddr_un name;
    if (to != nullptr) {
        name = to->addr;
        msg.msg_name = &name;
        msg.msg_namelen = to->len;
    }
    msg.msg_iov = const_cast<::iovec*>(reinterpret_cast<const ::iovec*>(bufs.ptr));
    msg.msg_iovlen = static_cast<usize>(iov_count(bufs.len));
    if (ancillary->len() != 0) msg.msg_control = ancillary->buffer_mut();
    msg.msg_controllen = ancillary->len();
    ancillary->set_truncated(false);
    ssize_t n = ::sendmsg(fd, &msg, 0);
    if (n == -1) return ::zel::io::err<usize>(::zel::io::Error::last_os_error());
    return IoResult<usize>::ok(static_cast<usize>(n));
}

RawIoResult<RecvFromResult> recv_vectored_with_ancillary_from(i32 fd, Slice<::zel::io::IoSliceMut> bufs,
                                                              SocketAncillary* ancillary) {
    ::msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    ::sockaddr_un name;
    std::memset(&name, 0, sizeof name);
    msg.msg_name = &name;
    msg.msg_namelen = sizeof name;
    msg.msg_iov = reinterpret_cast<::iovec*>(bufs.ptr);
    msg.msg_iovlen = static_cast<usize>(iov_count(bufs.len));
    // Must come before recvmsg, which overwrites the slots that still name unclosed descriptors;
    // if the call fails, the ancillary stays empty.
    ancillary->begin_receive();
    if (ancillary->capacity() != 0) msg.msg_control = ancillary->buffer_mut();
    msg.msg_controllen = ancillary->capacity();
    ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (n == -1) return ::zel::io::err<RecvFromResult>(::zel::io::Error::last_os_error());
    // Done ahead of the address check, so descriptors that arrived are owned, and later closed,
    // even when the sender's address is refused.
    ancillary->end_receive(msg.msg_controllen, (msg.msg_flags & MSG_CTRUNC) != 0);
    IoResult<addr::SocketAddr> a = addr::SocketAddr::from_parts(name, msg.msg_namelen);
    if (a.is_err()) return ::zel::io::err<RecvFromResult>(std::move(a.error()));
    return IoResult<RecvFromResult>::ok(
        RecvFromResult{static_cast<usize>(n), (msg.msg_flags & MSG_TRUNC) != 0, a.value_unchecked()});
}

}  // namespace zel::os::unix_::net::ancillary
