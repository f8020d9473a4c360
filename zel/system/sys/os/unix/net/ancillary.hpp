// Ancillary data (control messages) of Unix-domain sockets: descriptors
// (SCM_RIGHTS) and credentials (SCM_CREDENTIALS) in a buffer the caller
// lends, laid out as the C library lays out cmsghdr chains on 64-bit Linux.
// Building and reading the buffer is compiled into its users; the library
// carries sendmsg and recvmsg.
//
// Ownership of received descriptors: a receive makes the ancillary the
// owner of every descriptor that arrived in it. Iterating an ScmRights of
// the received part hands each descriptor over to the caller (its slot
// becomes -1); clear(), the next receive and the ancillary's destruction
// close every received descriptor not handed over, so a descriptor that
// nobody iterated is closed, not leaked. Messages added with add_fds stay
// the caller's: they are never closed here.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/io/io_slice.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/system/sys/os/unix/net/addr.hpp"

namespace zel::os::unix_::net::ancillary {

using zel::io::IoResult;
using zel::io::RawIoResult;

namespace layout {
// A header: cmsg_len (8 bytes), cmsg_level, cmsg_type (4 each).
inline constexpr usize HEADER = 16;
inline constexpr usize ALIGN = 8;
static_assert(sizeof(::cmsghdr) == HEADER && CMSG_ALIGN(1) == ALIGN);
static_assert(__builtin_offsetof(::cmsghdr, cmsg_level) == 8 && __builtin_offsetof(::cmsghdr, cmsg_type) == 12);
static_assert(CMSG_LEN(4) == HEADER + 4 && CMSG_SPACE(4) == HEADER + 8 && CMSG_SPACE(12) == HEADER + 16);
inline constexpr i32 LEVEL_SOCKET = SOL_SOCKET;
inline constexpr i32 TYPE_RIGHTS = SCM_RIGHTS;
inline constexpr i32 TYPE_CREDENTIALS = SCM_CREDENTIALS;
static_assert(LEVEL_SOCKET == 1 && TYPE_RIGHTS == 1 && TYPE_CREDENTIALS == 2);

// n raised to a multiple of 8; false on overflow.
inline bool align_up(usize n, usize* out) {
    if (n > static_cast<usize>(-1) - (ALIGN - 1)) return false;
    *out = (n + ALIGN - 1) & ~(ALIGN - 1);
    return true;
}
inline u64 read_len(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
inline i32 read_i32(const u8* p) {
    i32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
// The header after the one at `at` within `len` bytes in use, if one fits:
// at + cmsg_len raised to 8, with 16 bytes of header before the end, and
// never the same position again.
inline Option<usize> next_header(const u8* buf, usize len, usize at) {
    u64 clen = read_len(buf + at);
    if (clen < HEADER) return None;
    usize step;
    if (!align_up(static_cast<usize>(clen), &step)) return None;
    if (step > static_cast<usize>(-1) - at) return None;
    usize next = at + step;
    if (next == at || next > len || len - next < HEADER) return None;
    return next;
}
}  // namespace layout

// A credential record as SCM_CREDENTIALS carries it: process id, user id,
// group id (struct ucred).
struct SocketCred {
    i32 pid = 0;
    u32 uid = 0;
    u32 gid = 0;

    static SocketCred new_() { return SocketCred{}; }
    void set_pid(i32 p) { pid = p; }
    i32 get_pid() const { return pid; }
    void set_uid(u32 u) { uid = u; }
    u32 get_uid() const { return uid; }
    void set_gid(u32 g) { gid = g; }
    u32 get_gid() const { return gid; }
    bool operator==(const SocketCred&) const = default;
};
static_assert(sizeof(SocketCred) == 12 && sizeof(SocketCred) == sizeof(::ucred));
static_assert(__builtin_offsetof(::ucred, uid) == 4 && __builtin_offsetof(::ucred, gid) == 8);

// The descriptors of one SCM_RIGHTS message. Over received bytes each one
// yielded is the caller's to close from then on (wrap it in an OwnedFd);
// over bytes the caller added they stay borrowed.
class ScmRights {
public:
    ScmRights(u8* data, usize len, bool owned) : data_(data), len_(len), owned_(owned) {}
    Option<i32> next() {
        while (len_ >= 4) {
            i32 fd = layout::read_i32(data_);
            u8* slot = data_;
            data_ += 4;
            len_ -= 4;
            if (!owned_) return fd;
            if (fd == -1) continue;  // handed over before
            i32 taken = -1;
            __builtin_memcpy(slot, &taken, 4);
            return fd;
        }
        return None;
    }
    // The descriptors still to come.
    usize remaining() const { return len_ / 4; }

private:
    u8* data_;
    usize len_;
    bool owned_;
};

// The credential records of one SCM_CREDENTIALS message.
class ScmCredentials {
public:
    ScmCredentials(const u8* data, usize len) : data_(data), len_(len) {}
    Option<SocketCred> next() {
        if (len_ < sizeof(SocketCred)) return None;
        SocketCred c;
        __builtin_memcpy(&c, data_, sizeof c);
        data_ += sizeof c;
        len_ -= sizeof c;
        return c;
    }

private:
    const u8* data_;
    usize len_;
};

// A control message of a level and type this library does not decode.
struct AncillaryError {
    i32 cmsg_level;
    i32 cmsg_type;
    bool operator==(const AncillaryError&) const = default;
};

// A decoded control message: descriptors or credentials, a view of its
// payload.
class AncillaryData {
public:
    enum class Kind : u8 { ScmRights, ScmCredentials };
    AncillaryData(Kind k, u8* data, usize len, bool owned) : data_(data), len_(len), kind_(k), owned_(owned) {}
    Kind kind() const { return kind_; }
    bool is_scm_rights() const { return kind_ == Kind::ScmRights; }
    bool is_scm_credentials() const { return kind_ == Kind::ScmCredentials; }
    // The payload as descriptors (only for ScmRights) or records.
    ScmRights scm_rights() const {
        if (ZEL_UNLIKELY(kind_ != Kind::ScmRights)) ::zel::panicking::panic("not an SCM_RIGHTS message", ZEL_HERE());
        return ScmRights(data_, len_, owned_);
    }
    ScmCredentials scm_credentials() const {
        if (ZEL_UNLIKELY(kind_ != Kind::ScmCredentials))
            ::zel::panicking::panic("not an SCM_CREDENTIALS message", ZEL_HERE());
        return ScmCredentials(data_, len_);
    }
    // The payload bytes.
    Bytes data() const { return Bytes(data_, len_); }

private:
    u8* data_;
    usize len_;
    Kind kind_;
    bool owned_;
};

// The messages of a buffer in use, in order. Each message's length is
// clamped to the bytes in use, so a header that claims more than was
// received never reads past them.
class Messages {
public:
    Messages(u8* buf, usize len, usize owned_len) : buf_(buf), len_(len), owned_len_(owned_len) {}
    Option<Result<AncillaryData, AncillaryError>> next() {
        usize at;
        if (!started_) {
            if (len_ < layout::HEADER) return None;
            started_ = true;
            at = 0;
        } else {
            if (done_) return None;
            Option<usize> n = layout::next_header(buf_, len_, at_);
            if (n.is_none()) {
                done_ = true;
                return None;
            }
            at = n.value_unchecked();
        }
        at_ = at;
        u64 clen = layout::read_len(buf_ + at);
        if (clen < layout::HEADER) {
            done_ = true;
            return None;
        }
        usize avail = len_ - at;
        usize mlen = clen < avail ? static_cast<usize>(clen) : avail;
        i32 level = layout::read_i32(buf_ + at + 8);
        i32 type = layout::read_i32(buf_ + at + 12);
        u8* payload = buf_ + at + layout::HEADER;
        usize plen = mlen - layout::HEADER;
        using R = Result<AncillaryData, AncillaryError>;
        if (level == layout::LEVEL_SOCKET && type == layout::TYPE_RIGHTS)
            return R::ok(AncillaryData(AncillaryData::Kind::ScmRights, payload, plen, at < owned_len_));
        if (level == layout::LEVEL_SOCKET && type == layout::TYPE_CREDENTIALS)
            return R::ok(AncillaryData(AncillaryData::Kind::ScmCredentials, payload, plen, false));
        return R::err(AncillaryError{level, type});
    }

private:
    u8* buf_;
    usize len_;
    usize owned_len_;
    usize at_ = 0;
    bool started_ = false;
    bool done_ = false;
};

// The control-message buffer of one send or receive, over bytes the caller
// lends for as long as this lives.
class SocketAncillary {
public:
    SocketAncillary(u8* buffer, usize capacity) : buffer_(buffer), capacity_(capacity) {}
    explicit SocketAncillary(BytesMut buffer) : SocketAncillary(buffer.ptr, buffer.len) {}
    template <usize N> explicit SocketAncillary(u8 (&buffer)[N]) : SocketAncillary(buffer, N) {}
    SocketAncillary(const SocketAncillary&) = delete;
    SocketAncillary& operator=(const SocketAncillary&) = delete;
    SocketAncillary(SocketAncillary&& o)
        : buffer_(o.buffer_),
          capacity_(o.capacity_),
          length_(o.length_),
          owned_len_(o.owned_len_),
          truncated_(o.truncated_) {
        o.owned_len_ = 0;
    }
    ~SocketAncillary() { close_received(); }

    usize capacity() const { return capacity_; }
    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    // Whether the last receive's control data did not fit (MSG_CTRUNC).
    bool truncated() const { return truncated_; }
    const u8* buffer() const { return buffer_; }
    u8* buffer_mut() { return buffer_; }

    Messages messages() const { return Messages(buffer_, length_, owned_len_); }

    // Another SCM_RIGHTS message with these descriptors: false, and no
    // change, when it does not fit.
    bool add_fds(Slice<const i32> fds) { return add(fds.ptr, fds.len, 4, layout::TYPE_RIGHTS); }
    // Another SCM_CREDENTIALS message with these records.
    bool add_creds(Slice<const SocketCred> creds) {
        return add(creds.ptr, creds.len, sizeof(SocketCred), layout::TYPE_CREDENTIALS);
    }

    // Empties the buffer (closing received descriptors not handed over).
    void clear() {
        close_received();
        length_ = 0;
        truncated_ = false;
    }

    // The receive's side: before the call, what the buffer held is let go;
    // after it, the kernel's control length and flag, and the descriptors
    // in it owned here.
    void begin_receive() { clear(); }
    void end_receive(usize control_len, bool truncated) {
        length_ = control_len < capacity_ ? control_len : capacity_;
        owned_len_ = length_;
        truncated_ = truncated;
    }
    void set_truncated(bool t) { truncated_ = t; }

private:
    bool add(const void* items, usize count, usize size, i32 type) {
        truncated_ = false;
        // Payload sizes fit 32 bits (the kernel's limit on a message).
        if (count != 0 && size > 0xffffffffu / count) return false;
        usize payload = count * size;
        usize space;
        if (!layout::align_up(payload, &space)) return false;
        space += layout::HEADER;
        if (space > static_cast<usize>(-1) - length_) return false;
        usize new_len = length_ + space;
        if (new_len > capacity_) return false;
        __builtin_memset(buffer_ + length_, 0, new_len - length_);
        length_ = new_len;
        // The freshly zeroed header ends the chain: find it.
        if (length_ < layout::HEADER) return false;
        usize at = 0;
        for (;;) {
            if (layout::read_len(buffer_ + at) < layout::HEADER) break;
            Option<usize> n = layout::next_header(buffer_, length_, at);
            if (n.is_none()) break;
            at = n.value_unchecked();
        }
        u64 clen = layout::HEADER + payload;
        __builtin_memcpy(buffer_ + at, &clen, 8);
        i32 level = layout::LEVEL_SOCKET;
        __builtin_memcpy(buffer_ + at + 8, &level, 4);
        __builtin_memcpy(buffer_ + at + 12, &type, 4);
        if (payload != 0) __builtin_memcpy(buffer_ + at + layout::HEADER, items, payload);
        return true;
    }
    // Closes what was received and never handed over; marks it handed
    // over, so nothing is closed twice.
    void close_received() {
        if (owned_len_ == 0) return;
        Messages m(buffer_, owned_len_, owned_len_);
        for (;;) {
            Option<Result<AncillaryData, AncillaryError>> r = m.next();
            if (r.is_none()) break;
            if (r.value_unchecked().is_err() || !r.value_unchecked().value_unchecked().is_scm_rights()) continue;
            ScmRights fds = r.value_unchecked().value_unchecked().scm_rights();
            for (Option<i32> fd = fds.next(); fd.is_some(); fd = fds.next()) ::close(fd.value_unchecked());
        }
        owned_len_ = 0;
    }

    u8* buffer_;
    usize capacity_;
    usize length_ = 0;
    usize owned_len_ = 0;
    bool truncated_ = false;
};

// What a datagram receive with ancillary data reports.
struct RecvFromResult {
    usize count;
    bool truncated;
    addr::SocketAddr addr;
};

// sendmsg on the socket `fd` with the buffers and the ancillary's messages
// (no control data when none is in use), to the address when there is
// one; clears the truncated flag first.
ZEL_API RawIoResult<usize> send_vectored_with_ancillary_to_addr(i32 fd, const addr::SockaddrUn* to,
                                                                Slice<const ::zel::io::IoSlice> bufs,
                                                                SocketAncillary* ancillary)
    ZEL_LINK("_ZN3zel2os4unix3net9ancillary36send_vectored_with_ancillary_to_addrE");

// The same, to a path (sockaddr_un's errors come before anything is sent)
// or to none.
inline IoResult<usize> send_vectored_with_ancillary_to(i32 fd, Option<::zel::path::Path> to,
                                                       Slice<const ::zel::io::IoSlice> bufs,
                                                       SocketAncillary* ancillary) {
    if (to.is_none()) return send_vectored_with_ancillary_to_addr(fd, nullptr, bufs, ancillary);
    IoResult<addr::SockaddrUn> a = addr::sockaddr_un(to.value_unchecked().as_bytes());
    if (a.is_err()) return ::zel::io::err<usize>(std::move(a.error()));
    return send_vectored_with_ancillary_to_addr(fd, &a.value_unchecked(), bufs, ancillary);
}

// recvmsg with MSG_CMSG_CLOEXEC into the buffers and the ancillary's whole
// capacity: the byte count, whether the datagram was cut (MSG_TRUNC) and
// the sender's address (its error when it is refused).
ZEL_API RawIoResult<RecvFromResult> recv_vectored_with_ancillary_from(i32 fd, Slice<::zel::io::IoSliceMut> bufs,
                                                                      SocketAncillary* ancillary)
    ZEL_LINK("_ZN3zel2os4unix3net9ancillary33recv_vectored_with_ancillary_fromE");

}  // namespace zel::os::unix_::net::ancillary

namespace zel::fmt {
template <> struct Debug<os::unix_::net::ancillary::AncillaryError> {
    static Result fmt(const os::unix_::net::ancillary::AncillaryError& e, Formatter& f) {
        return f.debug_struct_field2_finish("Unknown", "cmsg_level", ::zel::fmt::debug_value(e.cmsg_level), "cmsg_type",
                                            ::zel::fmt::debug_value(e.cmsg_type));
    }
};
template <> struct Debug<os::unix_::net::ancillary::SocketCred> {
    static Result fmt(const os::unix_::net::ancillary::SocketCred& c, Formatter& f) {
        return f.debug_struct_field3_finish("SocketCred", "pid", ::zel::fmt::debug_value(c.pid), "uid",
                                            ::zel::fmt::debug_value(c.uid), "gid", ::zel::fmt::debug_value(c.gid));
    }
};
}  // namespace zel::fmt
