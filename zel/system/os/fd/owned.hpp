// Owned and borrowed descriptors. OwnedFd is the one owner every
// descriptor-holding type converts to and from; it is a FileDesc (the
// system layer's owner, whose drop is the single close), so ownership moves
// between these types without a second close anywhere. -1 is never a value
// of either type: optional descriptors use it as "absent".
#pragma once

#include <utility>

#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/sys/fd/unix.hpp"

namespace zel::os::fd::owned {

class OwnedFd;

// A descriptor number borrowed from its owner: never closed through this
// value, valid while the owner lives.
class BorrowedFd {
public:
    static BorrowedFd borrow_raw(i32 fd) {
        if (ZEL_UNLIKELY(fd == -1)) panicking::panic("fd != -1", ZEL_HERE());
        return BorrowedFd(fd);
    }
    i32 as_raw_fd() const { return fd_; }
    BorrowedFd as_fd() const { return *this; }
    // F_DUPFD_CLOEXEC at 3 or above.
    inline io::IoResult<OwnedFd> try_clone_to_owned() const;

private:
    explicit BorrowedFd(i32 fd) : fd_(fd) {}
    i32 fd_;
};
static_assert(sizeof(BorrowedFd) == 4);

class OwnedFd {
public:
    static OwnedFd from_raw_fd(i32 fd) { return OwnedFd(sys::fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    // Gives the descriptor up without closing it.
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    BorrowedFd as_fd() const { return BorrowedFd::borrow_raw(fd_.as_raw_fd()); }
    io::IoResult<OwnedFd> try_clone() const { return as_fd().try_clone_to_owned(); }

    // The system layer's form, which the descriptor-holding types are made
    // of: from(holder) takes a File, Dir, pipe end, ... apart, and
    // into<T>() builds one.
    static OwnedFd from_inner(sys::fd::unix_::FileDesc fd) { return OwnedFd(std::move(fd)); }
    const sys::fd::unix_::FileDesc& as_inner() const { return fd_; }
    sys::fd::unix_::FileDesc into_inner() { return std::move(fd_); }
    template <typename T> static OwnedFd from(T&& holder) { return OwnedFd(std::forward<T>(holder).into_inner()); }
    template <typename T> T into() { return T::from_inner(std::move(fd_)); }

private:
    explicit OwnedFd(sys::fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    sys::fd::unix_::FileDesc fd_;
};
static_assert(sizeof(OwnedFd) == 4);

inline io::IoResult<OwnedFd> BorrowedFd::try_clone_to_owned() const {
    // A FileDesc lent for the call and given back before it could close.
    sys::fd::unix_::FileDesc lent = sys::fd::unix_::FileDesc::from_raw_fd(fd_);
    io::IoResult<sys::fd::unix_::FileDesc> d = lent.duplicate();
    (void)lent.into_raw_fd();
    if (d.is_err()) return io::IoResult<OwnedFd>::err(std::move(d.error()));
    return io::IoResult<OwnedFd>::ok(OwnedFd::from_inner(std::move(d.value())));
}

// OwnedFd { fd: N } and BorrowedFd { fd: N }.
inline fmt::Result debug_owned_fd(const OwnedFd* o, fmt::Formatter* f) {
    i32 fd = o->as_raw_fd();
    return f->debug_struct_field1_finish("OwnedFd", "fd", fmt::debug_value(fd));
}
inline fmt::Result debug_borrowed_fd(const BorrowedFd* b, fmt::Formatter* f) {
    i32 fd = b->as_raw_fd();
    return f->debug_struct_field1_finish("BorrowedFd", "fd", fmt::debug_value(fd));
}

}  // namespace zel::os::fd::owned

namespace zel::os::fd {
using owned::BorrowedFd;
using owned::OwnedFd;
}  // namespace zel::os::fd

namespace zel::fmt {
template <> struct Debug<os::fd::owned::OwnedFd> {
    static constexpr auto fn = &os::fd::owned::debug_owned_fd;
};
template <> struct Debug<os::fd::owned::BorrowedFd> {
    static constexpr auto fn = &os::fd::owned::debug_borrowed_fd;
};
}  // namespace zel::fmt
