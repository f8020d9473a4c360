/*
 * Turns raw wait statuses into text and runs the wait and signal calls of a child process. Waiting
 * and signalling share status_: wait and try_wait fill it once the child is reaped, and from then
 * on all four calls answer from it without entering the kernel. Before that, each goes through the
 * process descriptor if there is one, else through the pid.
 */
#include "zel/system/sys/process/unix/unix.hpp"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "zel/base/fmt/builders.hpp"

namespace zel::sys::process::unix_::unix_ {

namespace {

// The name part after a signal number: " (SIGHUP)" ... " (SIGSYS)", empty
// beyond 31.
Str signal_name_part(i32 sig) {
    static constexpr Str NAMES[32] = {
        "",            " (SIGHUP)",  " (SIGINT)",    " (SIGQUIT)",   " (SIGILL)",  " (SIGTRAP)", " (SIGABRT)",
        " (SIGBUS)",   " (SIGFPE)",  " (SIGKILL)",   " (SIGUSR1)",   " (SIGSEGV)", " (SIGUSR2)", " (SIGPIPE)",
        " (SIGALRM)",  " (SIGTERM)", " (SIGSTKFLT)", " (SIGCHLD)",   " (SIGCONT)", " (SIGSTOP)", " (SIGTSTP)",
        " (SIGTTIN)",  " (SIGTTOU)", " (SIGURG)",    " (SIGXCPU)",   " (SIGXFSZ)", " (SIGVTALRM)", " (SIGPROF)",
        " (SIGWINCH)", " (SIGIO)",   " (SIGPWR)",    " (SIGSYS)",
    };
    // A stop signal is taken from eight bits and can reach 255, so the range test keeps the index
    // inside the table; signal 34, say, prints as a bare number.
    return sig >= 1 && sig <= 31 ? NAMES[sig] : Str("");
}

fmt::Result write_i32(fmt::Formatter* f, i32 v) {
    return fmt::Display<i32>::fn(&v, f);
}

}  // namespace

fmt::Result display_exit_status(const ExitStatus* st, fmt::Formatter* f) {
    i32 s = st->into_raw();
    // Runs the parts from left to right; after the first failed write the remaining ones are
    // skipped and that error is returned.
    auto seq = [&](auto... parts) {
        fmt::Result r = fmt::OK;
        ((r = fmt::is_err(r) ? r : parts()), ...);
        return r;
    };
    if ((s & 0x7f) == 0)
        return seq([&] { return f->write_str("exit status: "); }, [&] { return write_i32(f, (s >> 8) & 0xff); });
    // Tests all eight low bits, so 0xffff, whose low byte is 0xff, falls through to the continued
    // case. A raw 0x137f gives 0x13, signal 19.
    if ((s & 0xff) == 0x7f) {
        i32 sig = (s >> 8) & 0xff;
        return seq([&] { return f->write_str("stopped (not terminated) by signal: "); },
                   [&] { return write_i32(f, sig); }, [&] { return f->write_str(signal_name_part(sig)); });
    }
    if (s == 0xffff) return f->write_str("continued (WIFCONTINUED)");
    i32 sig = s & 0x7f;
    // For example, 0x86 holds signal 6 with bit 7 set, and prints as "signal: 6 (SIGABRT) (core
    // dumped)".
    if (sig != 0x7f)
        return seq([&] { return f->write_str("signal: "); }, [&] { return write_i32(f, sig); },
                   [&] { return f->write_str(signal_name_part(sig)); },
                   [&] { return (s & 0x80) != 0 ? f->write_str(" (core dumped)") : fmt::OK; });
    // Low byte 0xff other than the continued status: no known meaning.
    u32 hex = static_cast<u32>(s);
    // The number appears as signed decimal, then as unsigned hex: 0x1ff prints as "511 0x1ff".
    return seq([&] { return f->write_str("unrecognised wait status: "); }, [&] { return write_i32(f, s); },
               [&] { return f->write_str(" 0x"); }, [&] { return fmt::LowerHex<u32>::fn(&hex, f); });
}

fmt::Result display_exit_status_error(const ExitStatusError* e, fmt::Formatter* f) {
    fmt::Result r = f->write_str("process exited unsuccessfully: ");
    if (fmt::is_err(r)) return r;
    ExitStatus s = e->into_status();
    return display_exit_status(&s, f);
}

RawIoResult<ExitStatus> Process::wait() {
    if (status_.is_some()) return IoResult<ExitStatus>::ok(status_.value_unchecked());
    ExitStatus found;
    // Also the path after take_pidfd, which leaves no descriptor behind.
    if (!has_pidfd()) {
        int st = 0;
        while (::waitpid(pid_, &st, 0) == -1) {
            if (errno != EINTR) return IoResult<ExitStatus>::err(zel::io::Error::last_os_error());
        }
        found = ExitStatus(st);
    } else {
        IoResult<ExitStatus> r = pidfd_.wait();
        if (r.is_err()) return r;
        found = r.value();
    }
    status_ = Option<ExitStatus>(found);
    return IoResult<ExitStatus>::ok(found);
}

RawIoResult<Option<ExitStatus>> Process::try_wait() {
    using R = IoResult<Option<ExitStatus>>;
    if (status_.is_some()) return R::ok(status_);
    if (!has_pidfd()) {
        int st = 0;
        pid_t p = ::waitpid(pid_, &st, WNOHANG);
        if (p == -1) return R::err(zel::io::Error::last_os_error());
        // Zero means the child has not changed state; st was not filled, so nothing may be
        // remembered.
        if (p == 0) return R::ok(Option<ExitStatus>(None));
        status_ = Option<ExitStatus>(ExitStatus(st));
        return R::ok(status_);
    }
    R r = pidfd_.try_wait();
    // An error or an absent status leaves status_ empty, so later calls ask the kernel again.
    if (r.is_ok() && r.value().is_some()) status_ = r.value();
    return r;
}

RawIoResult<Unit> Process::send_signal(i32 signal) const {
    // Reports success though nothing is sent. A child that has exited but was not yet waited for
    // does not stop here.
    if (status_.is_some()) return zel::io::ok();
    if (has_pidfd()) return pidfd_.send_signal(signal, 0);
    if (::kill(pid_, signal) == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    return zel::io::ok();
}

RawIoResult<Unit> Process::send_process_group_signal(i32 signal) const {
    if (status_.is_some()) return zel::io::ok();
    if (has_pidfd())
        return pidfd_.send_signal(signal, pidfd::PIDFD_SIGNAL_PROCESS_GROUP);
    // The pid serves as the group id, so this reaches a group only if the child leads it.
    if (::killpg(pid_, signal) == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
    return zel::io::ok();
}

}  // namespace zel::sys::process::unix_::unix_
