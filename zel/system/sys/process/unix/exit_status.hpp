// The wait status of a child in the kernel's classic encoding: low 7 bits
// the terminating signal (0 exited, 0x7f stopped), bit 7 core dumped, bits
// 8..15 the exit code or the stop signal; 0xffff alone means continued.
// The accessors are inline: programs classify statuses without a call.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/panicking.hpp"

namespace zel::sys::process::unix_::unix_ {

class ExitStatusError;

class ExitStatus {
public:
    constexpr ExitStatus() : status_(0) {}
    constexpr explicit ExitStatus(i32 status) : status_(status) {}
    static constexpr ExitStatus from_raw(i32 raw) { return ExitStatus(raw); }
    constexpr i32 into_raw() const { return status_; }

    constexpr bool exited() const { return (status_ & 0x7f) == 0; }
    constexpr bool success() const { return status_ == 0; }
    constexpr Option<i32> code() const { return exited() ? Option<i32>((status_ >> 8) & 0xff) : Option<i32>(None); }
    // The terminating signal: neither exited nor stopped.
    constexpr Option<i32> signal() const {
        i32 s = status_ & 0x7f;
        return s != 0 && s != 0x7f ? Option<i32>(s) : Option<i32>(None);
    }
    constexpr bool core_dumped() const { return signal().is_some() && (status_ & 0x80) != 0; }
    constexpr Option<i32> stopped_signal() const {
        return (status_ & 0xff) == 0x7f ? Option<i32>((status_ >> 8) & 0xff) : Option<i32>(None);
    }
    constexpr bool continued() const { return status_ == 0xffff; }

    // Ok for 0, else the status as an error.
    inline Result<Unit, ExitStatusError> exit_ok() const;

    constexpr bool operator==(const ExitStatus&) const = default;

private:
    i32 status_;
};
static_assert(sizeof(ExitStatus) == 4);

// A wait status known to be non-zero.
class ExitStatusError {
public:
    // (Zero is refused by the public from_raw; this one is for statuses
    // already tested.)
    constexpr explicit ExitStatusError(ExitStatus s) : status_(s) {}
    static ExitStatusError from_raw(i32 raw) {
        if (ZEL_UNLIKELY(raw == 0))
            panicking::panic("<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error", ZEL_HERE());
        return ExitStatusError(ExitStatus(raw));
    }
    constexpr ExitStatus into_status() const { return status_; }
    constexpr i32 into_raw() const { return status_.into_raw(); }
    // The exit code, absent for a signal or a stop. Zero cannot be the code
    // of an error: that is a broken invariant, reported as a failed unwrap.
    Option<i32> code() const {
        Option<i32> c = status_.code();
        if (ZEL_UNLIKELY(c.is_some() && c.value_unchecked() == 0)) option::expect_failed(result::UNWRAP_ERR_ON_ERR, ZEL_HERE());
        return c;
    }
    Option<i32> code_nonzero() const { return code(); }
    constexpr bool operator==(const ExitStatusError&) const = default;

private:
    ExitStatus status_;
};
static_assert(sizeof(ExitStatusError) == 4);

inline Result<Unit, ExitStatusError> ExitStatus::exit_ok() const {
    if (status_ == 0) return Result<Unit, ExitStatusError>::ok(Unit{});
    return Result<Unit, ExitStatusError>::err(ExitStatusError(*this));
}

// "exit status: 1", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core
// dumped)", "stopped (not terminated) by signal: 19 (SIGSTOP)",
// "continued (WIFCONTINUED)", else "unrecognised wait status: N 0xN".
ZEL_API fmt::Result display_exit_status(const ExitStatus* s, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys7process4unix4unix89_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sys..process..unix..unix.."
    "ExitStatus$GT$3fmtE");
// "process exited unsuccessfully: " and the status's display.
ZEL_API fmt::Result display_exit_status_error(const ExitStatusError* s, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys7process4unix4unix94_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sys..process..unix..unix.."
    "ExitStatusError$GT$3fmtE");
// unix_wait_status(N), for both.
inline fmt::Result debug_wait_status(i32 raw, fmt::Formatter* f) {
    fmt::DebugValue v = fmt::debug_value(raw);
    return f->debug_tuple_fields_finish("unix_wait_status", Slice<const fmt::DebugValue>(&v, 1));
}
inline fmt::Result debug_exit_status(const ExitStatus* s, fmt::Formatter* f) {
    return debug_wait_status(s->into_raw(), f);
}
inline fmt::Result debug_exit_status_error(const ExitStatusError* s, fmt::Formatter* f) {
    return debug_wait_status(s->into_raw(), f);
}

}  // namespace zel::sys::process::unix_::unix_

namespace zel::fmt {
template <> struct Display<sys::process::unix_::unix_::ExitStatus> {
    static constexpr auto fn = &sys::process::unix_::unix_::display_exit_status;
};
template <> struct Debug<sys::process::unix_::unix_::ExitStatus> {
    static constexpr auto fn = &sys::process::unix_::unix_::debug_exit_status;
};
template <> struct Display<sys::process::unix_::unix_::ExitStatusError> {
    static constexpr auto fn = &sys::process::unix_::unix_::display_exit_status_error;
};
template <> struct Debug<sys::process::unix_::unix_::ExitStatusError> {
    static constexpr auto fn = &sys::process::unix_::unix_::debug_exit_status_error;
};
}  // namespace zel::fmt
