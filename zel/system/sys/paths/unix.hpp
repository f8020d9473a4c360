// The directories of the process (current, home, temporary, the running
// executable) and the search-path lists of PATH-like variables, whose
// separator is ':'.
#pragma once

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/fmt/fmt.hpp"
#include "zel/base/io/traits.hpp"

namespace zel::sys::paths::unix_ {

inline constexpr u8 PATH_SEPARATOR = ':';

// getcwd into a buffer of 512 bytes, doubled while the answer is ERANGE;
// the result holds exactly the path's bytes. Any other failure (a removed
// directory: ENOENT) is the OS error.
zel::io::IoResult<::zel::path::PathBuf> getcwd();

// chdir(path); a NUL inside is "file name contained an unexpected NUL byte".
ZEL_API zel::io::RawIoResult<Unit> chdir(::zel::path::Path p) ZEL_LINK("_ZN3zel3sys5paths4unix5chdirE");

// HOME when set and not empty, else the password database's home directory
// of the real user, else none.
Option<::zel::path::PathBuf> home_dir();

// TMPDIR when set, even empty; else "/tmp".
::zel::path::PathBuf temp_dir();

// The target of /proc/self/exe; without /proc (NotFound) the error "no
// /proc/self/exe available. Is /proc mounted?".
zel::io::IoResult<::zel::path::PathBuf> current_exe();

// The segments of a search-path list, every one yielded: "" gives one
// empty path, "a::b" gives "a", "" and "b", a trailing ':' a final "".
class SplitPaths {
public:
    explicit SplitPaths(Bytes b) : rest_(b) {}

    Option<::zel::path::PathBuf> next() {
        if (finished_) return None;
        usize i = 0;
        while (i < rest_.len && rest_[i] != PATH_SEPARATOR) ++i;
        Bytes seg(rest_.ptr, i);
        if (i == rest_.len) {
            finished_ = true;
            rest_ = Bytes(rest_.ptr + i, 0);
        } else {
            rest_ = Bytes(rest_.ptr + i + 1, rest_.len - i - 1);
        }
        return Option<::zel::path::PathBuf>(::zel::path::PathBuf::from(::zel::path::Path(seg)));
    }

private:
    Bytes rest_;
    bool finished_ = false;
};

// A segment held the separator, so the list could not be split back.
struct JoinPathsError {};

ZEL_API fmt::Result display_join_paths_error(const JoinPathsError* e, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys5paths4unix85_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sys..paths..unix..JoinPathsError$GT$"
    "3fmtE");

namespace detail {
inline ::zel::path::Path as_path(::zel::path::Path p) { return p; }
inline ::zel::path::Path as_path(Str s) { return ::zel::path::Path(s); }
inline ::zel::path::Path as_path(ffi::os_str::OsStr s) { return ::zel::path::Path(s.as_bytes()); }
inline ::zel::path::Path as_path(const ffi::os_str::OsString& s) { return ::zel::path::Path(s.as_bytes()); }
inline ::zel::path::Path as_path(const char* s) { return ::zel::path::Path(Str(s, __builtin_strlen(s))); }
inline ::zel::path::Path as_path(const ::zel::path::PathBuf& p) { return p.as_path(); }
}  // namespace detail

// The segments joined with ':'; a segment that holds ':' fails.
template <typename It> Result<ffi::os_str::OsString, JoinPathsError> join_paths(It first, It last) {
    using R = Result<ffi::os_str::OsString, JoinPathsError>;
    vec::Vec<u8> out;
    bool any = false;
    for (; first != last; ++first) {
        Bytes seg = detail::as_path(*first).as_bytes();
        for (usize i = 0; i < seg.len; ++i)
            if (seg[i] == PATH_SEPARATOR) return R::err(JoinPathsError{});
        if (any) out.push(PATH_SEPARATOR);
        out.extend_from_slice(seg);
        any = true;
    }
    return R::ok(ffi::os_str::OsString::from_vec(std::move(out)));
}

}  // namespace zel::sys::paths::unix_

namespace zel::fmt {
template <> struct Display<sys::paths::unix_::JoinPathsError> {
    static constexpr auto fn = &sys::paths::unix_::display_join_paths_error;
};
template <> struct Debug<sys::paths::unix_::JoinPathsError> {
    static Result fmt(const sys::paths::unix_::JoinPathsError&, Formatter& f) { return f.write_str("JoinPathsError"); }
};
}  // namespace zel::fmt
