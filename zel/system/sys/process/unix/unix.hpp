// A started child: its pid, its process descriptor when one was made, and
// its status once reaped. After that the pid is never used again: it may
// belong to another process by then.
#pragma once

#include <utility>

#include "zel/system/sys/process/unix/pidfd.hpp"
#include "zel/system/sys/process/unix/exit_status.hpp"

namespace zel::sys::process::unix_::unix_ {

using pidfd::PidFd;
using zel::io::IoResult;
using zel::io::RawIoResult;

class Process {
public:
    // pidfd -1: none.
    Process(i32 pid, i32 pidfd) : pid_(pid), pidfd_(PidFd::from_raw(pidfd)), status_(None) {}
    Process(i32 pid, Option<PidFd> pidfd)
        : pid_(pid), pidfd_(PidFd::from_raw(pidfd.is_some() ? pidfd.value_unchecked().into_raw() : -1)),
          status_(None) {}

    i32 id() const { return pid_; }
    // The descriptor, if one was made (and not taken).
    Option<const PidFd*> pidfd() const {
        return has_pidfd() ? Option<const PidFd*>(&pidfd_) : Option<const PidFd*>(None);
    }
    Option<PidFd> take_pidfd() {
        if (!has_pidfd()) return None;
        return Option<PidFd>(std::move(pidfd_));
    }
    bool has_pidfd() const { return pidfd_.as_raw_fd() != -1; }
    Option<ExitStatus> status() const { return status_; }

    // The remembered status, or waitpid (retried while interrupted), or the
    // descriptor's waitid(WEXITED); the status found is remembered.
    ZEL_API RawIoResult<ExitStatus> wait() ZEL_LINK("_ZN3zel3sys7process4unix4unix7Process4waitE");
    // The same without blocking: absent while the child runs.
    ZEL_API RawIoResult<Option<ExitStatus>> try_wait()
        ZEL_LINK("_ZN3zel3sys7process4unix4unix7Process8try_waitE");
    // Nothing once reaped; else pidfd_send_signal, or kill(pid).
    ZEL_API RawIoResult<Unit> send_signal(i32 signal) const
        ZEL_LINK("_ZN3zel3sys7process4unix4unix7Process11send_signalE");
    // The same to the child's process group (killpg without a descriptor).
    ZEL_API RawIoResult<Unit> send_process_group_signal(i32 signal) const
        ZEL_LINK("_ZN3zel3sys7process4unix4unix7Process25send_process_group_signalE");
    IoResult<Unit> kill() const { return send_signal(9); }

private:
    i32 pid_;
    // -1 (a moved-from descriptor) when there is none.
    PidFd pidfd_;
    Option<ExitStatus> status_;
};

}  // namespace zel::sys::process::unix_::unix_
