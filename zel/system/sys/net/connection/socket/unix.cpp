/*
 * Wraps the BSD socket calls and turns each -1 into an I/O error built from errno, which has to be
 * read before another call can overwrite it. Descriptors are created close-on-exec and handed to
 * an owning Socket, except for the pair, which is returned as plain numbers. Interrupted calls are
 * retried only while accepting and while polling for a connection; elsewhere the interruption
 * reaches the caller. Timeouts and linger go through the two raw option methods at the end, with
 * None standing for the kernel's "off" value.
 */
#include "zel/system/sys/net/connection/socket/unix.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <climits>

#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/pal/unix/time.hpp"

namespace zel::sys::net::connection::socket::unix_ {

namespace {

using zel::io::Error;

// The calls report their count as a ssize_t, so a longer request could not be reported back. A
// larger buffer is cut to this limit and simply gives a short count.
constexpr usize SEND_LIMIT = static_cast<usize>(SSIZE_MAX);
usize cap(usize n) { return n < SEND_LIMIT ? n : SEND_LIMIT; }

IoResult<usize> count_or_error(ssize_t r) {
    if (r == -1) return IoResult<usize>::err(Error::last_os_error());
    return IoResult<usize>::ok(static_cast<usize>(r));
}
IoResult<Unit> unit_or_error(int r) {
    if (r == -1) return IoResult<Unit>::err(Error::last_os_error());
    return zel::io::ok();
}

}  // namespace

RawIoResult<Socket> Socket::new_(i32 family, i32 ty) {
    int fd = ::socket(family, ty | SOCK_CLOEXEC, 0);
    if (fd == -1) return IoResult<Socket>::err(Error::last_os_error());
    return IoResult<Socket>::ok(Socket::from_raw(fd));
}

// Both descriptors come back unowned, so the caller must wrap or close each of them.
zel::Result<RawSocketPair, zel::io::RawError> Socket::new_raw_pair(i32 ty) {
    int sv[2];
    if (::socketpair(AF_UNIX, ty | SOCK_CLOEXEC, 0, sv) == -1)
        return zel::Result<RawSocketPair, zel::io::RawError>::err(Error::last_os_error());
    return zel::Result<RawSocketPair, zel::io::RawError>::ok(RawSocketPair{sv[0], sv[1]});
}

RawIoResult<Socket> Socket::accept(void* storage, u32* len) const {
    for (;;) {
        // Reloaded on every try, because accept4 takes the capacity of storage in l and writes the
        // address length back to it. *len changes only on success.
        socklen_t l = *len;
        int fd = ::accept4(as_raw_fd(), static_cast<struct sockaddr*>(storage), &l, SOCK_CLOEXEC);
        if (fd != -1) {
            *len = l;
            return IoResult<Socket>::ok(Socket::from_raw(fd));
        }
        Error e = Error::last_os_error();
        if (!e.is_interrupted()) return IoResult<Socket>::err(std::move(e));
    }
}

RawIoResult<Socket> Socket::duplicate() const {
    IoResult<FileDesc> d = fd_.duplicate();
    if (d.is_err()) return IoResult<Socket>::err(std::move(d.error()));
    return IoResult<Socket>::ok(Socket(std::move(d.value_unchecked())));
}

// Bounds a connect by starting it in non-blocking mode and polling for the outcome. The timeout
// counts from after the connect call and does not apply if that call finishes at once.
RawIoResult<Unit> Socket::connect_timeout(const void* addr, u32 len, Duration timeout) const {
    IoResult<Unit> nb = set_nonblocking(true);
    if (nb.is_err()) return nb;
    int r = ::connect(as_raw_fd(), static_cast<const struct sockaddr*>(addr), len);
    // Saved now because the mode switch below makes further system calls that may overwrite errno.
    int connect_errno = errno;
    // Back to blocking whatever connect said; a failure here wins.
    IoResult<Unit> back = set_nonblocking(false);
    if (back.is_err()) return back;
    if (r == 0) return zel::io::ok();
    // EINPROGRESS means the handshake continues in the background; any other error is final.
    if (connect_errno != EINPROGRESS) return IoResult<Unit>::err(Error::from_raw_os_error(connect_errno));
    // Only an attempt that is under way can wait, so only here is zero refused.
    if (timeout.is_zero())
        return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::ZERO_TIMEOUT));

    using pal::unix_::time::MONOTONIC_CLOCK;
    using pal::unix_::time::Timespec;
    Timespec start = Timespec::now(MONOTONIC_CLOCK);
    struct pollfd pfd;
    pfd.fd = as_raw_fd();
    pfd.events = POLLOUT;
    for (;;) {
        Result<Duration, Duration> since = Timespec::now(MONOTONIC_CLOCK).sub_timespec(start);
        // A clock reading earlier than start counts as no time elapsed, so the full timeout
        // remains.
        Duration elapsed = since.is_ok() ? since.value_unchecked() : Duration::zero();
        Option<Duration> left = timeout.checked_sub(elapsed);
        if (left.is_none() || left.value_unchecked().is_zero())
            return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::CONNECT_TIMED_OUT));
        Duration rem = left.value_unchecked();
        u64 ms;
        // Whole milliseconds, saturating on overflow: 2 s and 3,500,000 ns give 2003.
        if (__builtin_mul_overflow(rem.secs, u64{1000}, &ms) ||
            __builtin_add_overflow(ms, u64{rem.nanos / 1000000}, &ms))
            ms = UINT64_MAX;
        // With under a millisecond left, poll(0) would return at once and the loop would spin, so
        // it waits 1 ms instead.
        if (ms == 0) ms = 1;
        // poll takes an int, at most about 24.8 days. A longer wait is done in slices, since a
        // poll that times out goes back to the clock check, which alone decides when time is up.
        int wait = ms > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
        pfd.revents = 0;
        int n = ::poll(&pfd, 1, wait);
        if (n == -1) {
            Error e = Error::last_os_error();
            if (e.is_interrupted()) continue;
            return IoResult<Unit>::err(std::move(e));
        }
        if (n == 0) continue;
        // A refused or failed connect also wakes poll, so the real cause is fetched from SO_ERROR.
        // Writable without these flags means connected.
        if (pfd.revents & (POLLHUP | POLLERR)) {
            IoResult<i32> code = take_error_code();
            if (code.is_err()) return IoResult<Unit>::err(std::move(code.error()));
            if (code.value_unchecked() != 0)
                return IoResult<Unit>::err(Error::from_raw_os_error(code.value_unchecked()));
            return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::NO_ERROR_AFTER_POLLHUP));
        }
        return zel::io::ok();
    }
}

RawIoResult<usize> Socket::recv_with_flags(BytesMut buf, i32 flags) const {
    return count_or_error(::recv(as_raw_fd(), buf.ptr, cap(buf.len), flags));
}

RawIoResult<Unit> Socket::read_buf(BorrowedCursor cursor) const {
    // Straight into the unfilled part, initialised or not.
    ssize_t r = ::recv(as_raw_fd(), cursor.as_mut_ptr(), cap(cursor.capacity()), 0);
    if (r == -1) return IoResult<Unit>::err(Error::last_os_error());
    // Advances by the bytes received, and only after success, so a failed call leaves the cursor
    // as it was. A count of 0, as at end of stream, moves nothing.
    cursor.advance(static_cast<usize>(r));
    return zel::io::ok();
}

// On input *len is the capacity of storage, on success the sender's address length; on failure it
// is untouched.
RawIoResult<usize> Socket::recv_from_with_flags(BytesMut buf, i32 flags, void* storage, u32* len) const {
    socklen_t l = *len;
    ssize_t r = ::recvfrom(as_raw_fd(), buf.ptr, cap(buf.len), flags, static_cast<struct sockaddr*>(storage), &l);
    if (r == -1) return IoResult<usize>::err(Error::last_os_error());
    *len = l;
    return IoResult<usize>::ok(static_cast<usize>(r));
}

RawIoResult<usize> Socket::write(Bytes buf) const {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which by default kills the process.
    return count_or_error(::send(as_raw_fd(), buf.ptr, cap(buf.len), MSG_NOSIGNAL));
}

RawIoResult<usize> Socket::send_to(Bytes buf, const void* addr, u32 len) const {
    return count_or_error(
        ::sendto(as_raw_fd(), buf.ptr, cap(buf.len), MSG_NOSIGNAL, static_cast<const struct sockaddr*>(addr), len));
}

RawIoResult<Unit> Socket::shutdown(zel::net::Shutdown how) const {
    // These checks are what permit the plain cast of the enum below.
    static_assert(static_cast<int>(zel::net::Shutdown::Read) == SHUT_RD);
    static_assert(static_cast<int>(zel::net::Shutdown::Write) == SHUT_WR);
    static_assert(static_cast<int>(zel::net::Shutdown::Both) == SHUT_RDWR);
    return unit_or_error(::shutdown(as_raw_fd(), static_cast<int>(how)));
}

// None leaves the timeval zero, which the kernel reads as "wait forever"; a zero duration is
// therefore refused rather than silently meaning the opposite. Nanoseconds are cut to
// microseconds: 1500 ns becomes 1 us.
RawIoResult<Unit> Socket::set_timeout(Option<Duration> d, i32 kind) const {
    struct timeval tv {
        0, 0
    };
    if (d.is_some()) {
        Duration dur = d.value_unchecked();
        if (dur.is_zero())
            return IoResult<Unit>::err(Error::from_simple_message(&zel::io::error::consts::ZERO_TIMEOUT));
        constexpr u64 MAX_SECS = static_cast<u64>(INT64_MAX);
        tv.tv_sec = static_cast<time_t>(dur.secs < MAX_SECS ? dur.secs : MAX_SECS);
        tv.tv_usec = static_cast<suseconds_t>(dur.nanos / 1000);
        // Below a microsecond: the smallest time-out, never none.
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    }
    return setsockopt_bytes(SOL_SOCKET, kind, &tv, sizeof tv);
}

RawIoResult<Option<Duration>> Socket::timeout(i32 kind) const {
    struct timeval tv {
        0, 0
    };
    IoResult<u32> r = getsockopt_bytes(SOL_SOCKET, kind, &tv, sizeof tv);
    if (r.is_err()) return IoResult<Option<Duration>>::err(std::move(r.error()));
    // The inverse of set_timeout: a zero timeval means no timeout is set.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) return IoResult<Option<Duration>>::ok(None);
    return IoResult<Option<Duration>>::ok(
        Option<Duration>(Duration::new_(static_cast<u64>(tv.tv_sec), static_cast<u32>(tv.tv_usec) * 1000u)));
}

RawIoResult<Unit> Socket::set_linger(Option<Duration> d) const {
    struct linger l {
        0, 0
    };
    if (d.is_some()) {
        l.l_onoff = 1;
        u64 s = d.value_unchecked().secs;
        // Linger has whole-second resolution, so the fraction is dropped (2.9 s becomes 2) and
        // large values stop at INT_MAX.
        l.l_linger = s > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(s);
    }
    return setsockopt_bytes(SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

RawIoResult<Option<Duration>> Socket::linger() const {
    struct linger l {
        0, 0
    };
    IoResult<u32> r = getsockopt_bytes(SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (r.is_err()) return IoResult<Option<Duration>>::err(std::move(r.error()));
    if (l.l_onoff == 0) return IoResult<Option<Duration>>::ok(None);
    return IoResult<Option<Duration>>::ok(Option<Duration>(Duration::from_secs(static_cast<u32>(l.l_linger))));
}

// Reading SO_ERROR also clears it, so a pending error is reported once; 0 means there was none.
RawIoResult<i32> Socket::take_error_code() const {
    IoResult<i32> r = getsockopt<i32>(SOL_SOCKET, SO_ERROR);
    return r;
}

RawIoResult<Unit> Socket::setsockopt_bytes(i32 level, i32 name, const void* value, u32 len) const {
    return unit_or_error(::setsockopt(as_raw_fd(), level, name, value, len));
}

// Returns the length the kernel reports for the option, which may be less than len.
RawIoResult<u32> Socket::getsockopt_bytes(i32 level, i32 name, void* value, u32 len) const {
    socklen_t l = len;
    if (::getsockopt(as_raw_fd(), level, name, value, &l) == -1) return IoResult<u32>::err(Error::last_os_error());
    return IoResult<u32>::ok(static_cast<u32>(l));
}

}  // namespace zel::sys::net::connection::socket::unix_
