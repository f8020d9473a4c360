// A process descriptor: signals and waits through it cannot reach another
// process that reused the child's pid.
#pragma once

#include "zel/base/io/error.hpp"
#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/process/unix/exit_status.hpp"

namespace zel::sys::process::unix_::pidfd {

using unix_::ExitStatus;
using zel::io::IoResult;
using zel::io::RawIoResult;

// pidfd_send_signal's flag that signals the whole process group.
inline constexpr u32 PIDFD_SIGNAL_PROCESS_GROUP = 4;

class PidFd {
public:
    explicit PidFd(fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    static PidFd from_raw_fd(i32 fd) { return PidFd(fd::unix_::FileDesc::from_raw_fd(fd)); }
    using Raw = i32;
    static PidFd from_raw(i32 fd) { return PidFd(fd::unix_::FileDesc::from_raw(fd)); }
    i32 into_raw() { return fd_.into_raw_fd(); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    static PidFd from_inner(fd::unix_::FileDesc fd) { return PidFd(std::move(fd)); }
    const fd::unix_::FileDesc& as_inner() const { return fd_; }
    fd::unix_::FileDesc into_inner() { return std::move(fd_); }

    // The process's pid: the PIDFD_GET_INFO query, or pidfd_getpid where
    // the kernel does not know the query and the C library has it.
    ZEL_API RawIoResult<i32> pid() const ZEL_LINK("_ZN3zel3sys7process4unix5pidfd5PidFd3pidE");
    // The raw pidfd_send_signal(descriptor, signal, no information, flags).
    ZEL_API RawIoResult<Unit> send_signal(i32 signal, u32 flags) const
        ZEL_LINK("_ZN3zel3sys7process4unix5pidfd5PidFd11send_signalE");
    IoResult<Unit> kill() const { return send_signal(9, 0); }
    // waitid(P_PIDFD) with the options, retried while interrupted: absent
    // when nothing is ready (WNOHANG). A child reaped elsewhere answers
    // through the descriptor's exit information, when the kernel has it.
    ZEL_API RawIoResult<Option<ExitStatus>> waitid(i32 options) const
        ZEL_LINK("_ZN3zel3sys7process4unix5pidfd5PidFd6waitidE");
    // WEXITED, blocking.
    IoResult<ExitStatus> wait() const {
        IoResult<Option<ExitStatus>> r = waitid(WEXITED_);
        if (r.is_err()) return IoResult<ExitStatus>::err(std::move(r.error()));
        if (ZEL_UNLIKELY(!r.value().is_some()))
            panicking::panic("internal error: entered unreachable code: waitid with WEXITED should not return None",
                             ZEL_HERE());
        return IoResult<ExitStatus>::ok(r.value().value_unchecked());
    }
    IoResult<Option<ExitStatus>> try_wait() const { return waitid(WEXITED_ | WNOHANG_); }

    // The wait options (as <sys/wait.h> has them on Linux).
    static constexpr i32 WNOHANG_ = 1;
    static constexpr i32 WUNTRACED_ = 2;  // WSTOPPED
    static constexpr i32 WEXITED_ = 4;
    static constexpr i32 WCONTINUED_ = 8;

private:
    fd::unix_::FileDesc fd_;
};
static_assert(sizeof(PidFd) == 4);

}  // namespace zel::sys::process::unix_::pidfd
