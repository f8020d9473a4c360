/*
 * Answers where the process is and which directories it should use, from system calls, environment
 * variables, the password database and /proc. The lookups return owned paths, so nothing handed
 * out points into the C library's buffers. home_dir and temp_dir fall back to a second source
 * instead of reporting an error, while getcwd, chdir and current_exe pass the failure on.
 */
#include "zel/system/sys/paths/unix.hpp"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include "zel/base/fmt/compile.hpp"
#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/sys/small_c_string.hpp"

namespace zel::sys::paths::unix_ {

zel::io::IoResult<path::PathBuf> getcwd() {
    using R = zel::io::IoResult<path::PathBuf>;
    vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(512);
    for (;;) {
        usize cap = buf.capacity();
        if (::getcwd(reinterpret_cast<char*>(buf.data()), cap) != nullptr) {
            // The C call wrote past the vector's length, which is still 0, so the length is taken
            // from the terminating NUL.
            usize n = ::strlen(reinterpret_cast<const char*>(buf.data()));
            buf.set_len(n);
            // An allocation of exactly the path's length (none when empty).
            if (n == cap) return R::ok(path::PathBuf::from_vec(std::move(buf)));
            return R::ok(path::PathBuf::from_vec(vec::Vec<u8>::from(buf.as_slice())));
        }
        if (errno != ERANGE) return R::err(zel::io::Error::last_os_error());
        // With a length of 0 this asks for a total of twice the old capacity: 512, then at least
        // 1024.
        buf.reserve(cap * 2);
    }
}

zel::io::RawIoResult<Unit> chdir(path::Path p) {
    return small_c_string::run_path_with_cstr<Unit>(p, [](const char* c) -> zel::io::IoResult<Unit> {
        if (::chdir(c) != 0) return zel::io::IoResult<Unit>::err(zel::io::Error::last_os_error());
        return zel::io::IoResult<Unit>::ok();
    });
}

Option<path::PathBuf> home_dir() {
    Option<ffi::os_str::OsString> home = env::unix_::getenv(Str("HOME").as_bytes());
    if (home.is_some() && !home.value_unchecked().is_empty())
        return Option<path::PathBuf>(path::PathBuf::from_vec(home.take().into_vec()));
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest.
    usize n = size < 0 ? 512 : static_cast<usize>(size);
    vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(n);
    struct passwd record {};
    struct passwd* result = nullptr;
    // No retry with a larger buffer: ERANGE, like every other failure,
    // answers none.
    int r = ::getpwuid_r(::getuid(), &record, reinterpret_cast<char*>(buf.data()), n, &result);
    // A user without an entry gives a return code of 0 and a null result, so both are tested.
    if (r != 0 || result == nullptr || record.pw_dir == nullptr) return None;
    // pw_dir points into buf, which is freed on return, so the path is copied out.
    Bytes dir(reinterpret_cast<const u8*>(record.pw_dir), ::strlen(record.pw_dir));
    return Option<path::PathBuf>(path::PathBuf::from(path::Path(dir)));
}

path::PathBuf temp_dir() {
    Option<ffi::os_str::OsString> dir = env::unix_::getenv(Str("TMPDIR").as_bytes());
    if (dir.is_some()) return path::PathBuf::from_vec(dir.take().into_vec());
    return path::PathBuf::from(Str("/tmp"));
}

zel::io::IoResult<path::PathBuf> current_exe() {
    zel::io::IoResult<path::PathBuf> r = fs::unix_::readlink(path::Path(Str("/proc/self/exe")));
    if (r.is_err() && r.error_unchecked().kind() == zel::io::ErrorKind::NotFound)
        return zel::io::IoResult<path::PathBuf>::err(
            zel::io::Error::from_simple_message(&zel::io::error::consts::NO_PROC_SELF_EXE));
    return r;
}

fmt::Result display_join_paths_error(const JoinPathsError*, fmt::Formatter* f) {
    // Widened so that it prints as a colon and not as the number 58.
    const char32_t sep = PATH_SEPARATOR;
    fmt::FormatArgs<"path segment contains separator `{}`", char32_t> a(sep);
    return f->write_fmt(a.get());
}

}  // namespace zel::sys::paths::unix_
