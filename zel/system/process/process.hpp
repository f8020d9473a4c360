// Processes for programs: ending this one, its ids, and the values a child
// leaves behind (its wait status, an unsuccessful status as an error, the
// captured output) and the code a program ends with. The status accessors
// are inline: programs classify statuses without a call.
#pragma once

#include <utility>

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/core/types.hpp"
#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/str/validations.hpp"
#include "zel/system/os/unix/exit_status.hpp"
#include "zel/system/sys/exit.hpp"
#include "zel/system/sys/os/unix.hpp"
#include "zel/system/sys/pal/unix/abort.hpp"
#include "zel/system/sys/process/unix/exit_status.hpp"

namespace zel::process {

// Runs the runtime cleanup, takes the exit guard and calls the C library's
// exit. The caller's stack is not unwound.
[[noreturn]] ZEL_API void exit(i32 code) ZEL_LINK("_ZN3zel7process4exitE");

// Ends the process with SIGABRT: no message, no cleanup, no flushing.
[[noreturn]] ZEL_API void abort() ZEL_LINK("_ZN3zel7process5abortE");

// This process's id (getpid).
inline u32 id() { return sys::os::unix_::getpid(); }

class ExitStatusError;

// How a child ended (or stopped, or went on): the wait status.
class ExitStatus : public os::unix_::process::ExitStatusExt<ExitStatus> {
public:
    using Inner = sys::process::unix_::unix_::ExitStatus;
    constexpr ExitStatus() = default;
    constexpr explicit ExitStatus(Inner s) : inner_(s) {}
    // The Unix extension (ExitStatusExt): any raw wait status; into_raw,
    // signal, core_dumped, stopped_signal and continued come with it.
    static constexpr ExitStatus from_raw(i32 raw) { return ExitStatus(Inner(raw)); }
    constexpr Inner as_inner() const { return inner_; }

    constexpr bool success() const { return inner_.success(); }
    constexpr Option<i32> code() const { return inner_.code(); }
    inline Result<Unit, ExitStatusError> exit_ok() const;
    constexpr bool operator==(const ExitStatus&) const = default;

private:
    Inner inner_;
};

// A status that is not success.
class ExitStatusError : public os::unix_::process::ExitStatusExt<ExitStatusError> {
public:
    using Inner = sys::process::unix_::unix_::ExitStatusError;
    constexpr explicit ExitStatusError(Inner e) : inner_(e) {}
    // The Unix extension (ExitStatusExt); 0 panics (it is no error).
    static ExitStatusError from_raw(i32 raw) { return ExitStatusError(Inner::from_raw(raw)); }
    constexpr ExitStatus into_status() const { return ExitStatus(inner_.into_status()); }
    Option<i32> code() const { return inner_.code(); }
    Option<i32> code_nonzero() const { return inner_.code_nonzero(); }
    constexpr Inner as_inner() const { return inner_; }
    constexpr bool operator==(const ExitStatusError&) const = default;

private:
    Inner inner_;
};

inline Result<Unit, ExitStatusError> ExitStatus::exit_ok() const {
    if (success()) return Result<Unit, ExitStatusError>::ok(Unit{});
    return Result<Unit, ExitStatusError>::err(ExitStatusError(ExitStatusError::Inner(inner_)));
}

// The code a program ends with; only its low 8 bits reach the parent.
class ExitCode {
public:
    static const ExitCode SUCCESS;
    static const ExitCode FAILURE;
    constexpr explicit ExitCode(u8 code) : code_(code) {}
    static constexpr ExitCode from(u8 code) { return ExitCode(code); }
    constexpr i32 to_i32() const { return code_; }
    // process::exit with the code, masked to 8 bits.
    [[noreturn]] void exit_process() const { exit(to_i32() & 0xff); }
    constexpr bool operator==(const ExitCode&) const = default;

private:
    u8 code_;
};
inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

// What a finished child left: its status and both captured streams.
struct Output {
    ExitStatus status;
    vec::Vec<u8> stdout_;
    vec::Vec<u8> stderr_;

    // The output for a successful status; otherwise the error, and both
    // buffers are dropped.
    Result<Output, ExitStatusError> exit_ok() && {
        if (status.success()) return Result<Output, ExitStatusError>::ok(std::move(*this));
        ExitStatusError e(ExitStatusError::Inner(status.as_inner()));
        vec::Vec<u8> gone_out = std::move(stdout_), gone_err = std::move(stderr_);
        (void)gone_out;
        (void)gone_err;
        return Result<Output, ExitStatusError>::err(e);
    }
};

namespace detail {
// A captured stream's Debug: the string form when it is UTF-8, else the
// byte list.
struct OutputBytes {
    const vec::Vec<u8>* v;
};
// The exit code's inner Debug form.
struct UnixExitStatus {
    u8 code;
};
}  // namespace detail

}  // namespace zel::process

namespace zel::fmt {
template <> struct Display<process::ExitStatus> {
    static Result fmt(const process::ExitStatus& s, Formatter& f) {
        sys::process::unix_::unix_::ExitStatus inner = s.as_inner();
        return sys::process::unix_::unix_::display_exit_status(&inner, &f);
    }
};
// ExitStatus(unix_wait_status(N)).
template <> struct Debug<process::ExitStatus> {
    static Result fmt(const process::ExitStatus& s, Formatter& f) {
        sys::process::unix_::unix_::ExitStatus inner = s.as_inner();
        return f.debug_tuple_field1_finish("ExitStatus", debug_value(inner));
    }
};
template <> struct Display<process::ExitStatusError> {
    static Result fmt(const process::ExitStatusError& e, Formatter& f) {
        sys::process::unix_::unix_::ExitStatusError inner = e.as_inner();
        return sys::process::unix_::unix_::display_exit_status_error(&inner, &f);
    }
};
// ExitStatusError(unix_wait_status(N)).
template <> struct Debug<process::ExitStatusError> {
    static Result fmt(const process::ExitStatusError& e, Formatter& f) {
        sys::process::unix_::unix_::ExitStatusError inner = e.as_inner();
        return f.debug_tuple_field1_finish("ExitStatusError", debug_value(inner));
    }
};
template <> struct Debug<process::detail::UnixExitStatus> {
    static Result fmt(const process::detail::UnixExitStatus& c, Formatter& f) {
        return f.debug_tuple_field1_finish("unix_exit_status", debug_value(c.code));
    }
};
// ExitCode(unix_exit_status(N)).
template <> struct Debug<process::ExitCode> {
    static Result fmt(const process::ExitCode& c, Formatter& f) {
        process::detail::UnixExitStatus inner{static_cast<u8>(c.to_i32())};
        return f.debug_tuple_field1_finish("ExitCode", debug_value(inner));
    }
};
template <> struct Debug<process::detail::OutputBytes> {
    static Result fmt(const process::detail::OutputBytes& b, Formatter& f) {
        Bytes bytes(b.v->data(), b.v->len());
        auto s = str::converts::from_utf8(bytes);
        if (s.is_ok()) return debug_value(s.value()).fmt(&f);
        return debug_value(bytes).fmt(&f);
    }
};
// Output { status: ExitStatus(..), stdout: "...", stderr: [..] }.
template <> struct Debug<process::Output> {
    static Result fmt(const process::Output& o, Formatter& f) {
        process::detail::OutputBytes out{&o.stdout_}, err{&o.stderr_};
        return f.debug_struct_field3_finish("Output", "status", debug_value(o.status), "stdout", debug_value(out),
                                            "stderr", debug_value(err));
    }
};
}  // namespace zel::fmt

namespace __ovelc {
[[noreturn]] ZEL_API void __ovel_abort() ZEL_LINK("_ZN7__ovelc12__ovel_abortE");
}  // namespace __ovelc
