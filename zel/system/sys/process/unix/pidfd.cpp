#include "zel/system/sys/process/unix/pidfd.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace zel::sys::process::unix_::pidfd {

namespace {

static_assert(WNOHANG == PidFd::WNOHANG_ && WUNTRACED == PidFd::WUNTRACED_ && WEXITED == PidFd::WEXITED_ &&
              WCONTINUED == PidFd::WCONTINUED_);

constexpr idtype_t P_PIDFD_ = static_cast<idtype_t>(3);

// The kernel's information block of PIDFD_GET_INFO (64 bytes): the
// request mask goes in, the mask of what was filled comes back.
struct PidfdInfo {
    u64 mask;
    u64 cgroupid;
    u32 pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    i32 exit_code;
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr unsigned long PIDFD_GET_INFO = 0xc040ff0bUL;
constexpr u64 PIDFD_INFO_PID = 1;
constexpr u64 PIDFD_INFO_EXIT = 8;

int get_info(int fd, u64 mask, PidfdInfo* info) {
    memset(info, 0, sizeof *info);
    info->mask = mask;
    return ioctl(fd, PIDFD_GET_INFO, info);
}

// pidfd_getpid, when the C library has it (looked up once; older ones do
// not).
using GetPid = int (*)(int);
GetPid pidfd_getpid_fn() {
    static std::atomic<usize> cached{0};  // 0 unknown, 1 absent, else the function
    usize f = cached.load(std::memory_order_relaxed);
    if (f == 0) {
        f = reinterpret_cast<usize>(dlsym(RTLD_DEFAULT, "pidfd_getpid"));
        if (f == 0) f = 1;
        cached.store(f, std::memory_order_relaxed);
    }
    return f == 1 ? nullptr : reinterpret_cast<GetPid>(f);
}

}  // namespace

RawIoResult<i32> PidFd::pid() const {
    PidfdInfo info;
    if (get_info(fd_.as_raw_fd(), PIDFD_INFO_PID, &info) == 0) return IoResult<i32>::ok(static_cast<i32>(info.pid));
    int e = errno;
    if (e == EINVAL || e == ENOTTY) {
        if (GetPid f = pidfd_getpid_fn()) {
            int pid = f(fd_.as_raw_fd());
            if (pid == -1) return IoResult<i32>::err(zel::io::Error::last_os_error());
            return IoResult<i32>::ok(pid);
        }
    }
    return IoResult<i32>::err(zel::io::Error::from_raw_os_error(e));
}

RawIoResult<Unit> PidFd::send_signal(i32 signal, u32 flags) const {
    if (syscall(SYS_pidfd_send_signal, fd_.as_raw_fd(), signal, nullptr, flags) == -1)
        return IoResult<Unit>::err(zel::io::Error::last_os_error());
    return zel::io::ok();
}

RawIoResult<Option<ExitStatus>> PidFd::waitid(i32 options) const {
    using R = IoResult<Option<ExitStatus>>;
    siginfo_t si;
    for (;;) {
        memset(&si, 0, sizeof si);
        if (::waitid(P_PIDFD_, static_cast<id_t>(fd_.as_raw_fd()), &si, options) == 0) break;
        int e = errno;
        if (e == EINTR) continue;
        if (e == ECHILD) {
            // Reaped by someone else: the kernel may still hold the exit
            // status. Only an answer that carries it counts; a live
            // process that is not our child has none and stays ECHILD.
            PidfdInfo info;
            if (get_info(fd_.as_raw_fd(), PIDFD_INFO_EXIT, &info) == 0 && (info.mask & PIDFD_INFO_EXIT) != 0)
                return R::ok(Option<ExitStatus>(ExitStatus(info.exit_code)));
        }
        return R::err(zel::io::Error::from_raw_os_error(e));
    }
    if (si.si_pid == 0) return R::ok(Option<ExitStatus>(None));
    i32 st = si.si_status;
    i32 raw;
    switch (si.si_code) {
        case CLD_EXITED: raw = (st & 0xff) << 8; break;
        case CLD_KILLED: raw = st; break;
        case CLD_DUMPED: raw = st | 0x80; break;
        case CLD_TRAPPED:
        case CLD_STOPPED: raw = ((st & 0xff) << 8) + 0x7f; break;
        case CLD_CONTINUED: raw = 0xffff; break;
        default:
            panicking::panic("internal error: entered unreachable code: waitid() should only return the above codes",
                             ZEL_HERE());
    }
    return R::ok(Option<ExitStatus>(ExitStatus(raw)));
}

}  // namespace zel::sys::process::unix_::pidfd
