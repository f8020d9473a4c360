/*
 * Reads and changes the process's environment through the C library, with one lock shared by the
 * operations here. Readers copy the bytes out while they hold it, because a pointer into the
 * environment may go stale at the next change. Changers first turn their byte strings into C
 * strings and take the lock only around the library call. The last three functions start child
 * processes under the same lock.
 */
#include "zel/system/sys/env/unix.hpp"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "zel/system/sys/small_c_string.hpp"
#include "zel/system/sys/sync/rwlock/futex.hpp"

namespace zel::sys::env::unix_ {

namespace {

// Poisoning would say nothing here: no code that can panic runs under it
// (only copying, and the C library's own functions).
constinit sys::sync::rwlock::futex::RwLock ENV_LOCK{};

struct ReadLocked {
    ReadLocked() { ENV_LOCK.read(); }
    ~ReadLocked() { ENV_LOCK.read_unlock(); }
    ReadLocked(const ReadLocked&) = delete;
    ReadLocked& operator=(const ReadLocked&) = delete;
};

struct WriteLocked {
    WriteLocked() { ENV_LOCK.write(); }
    ~WriteLocked() { ENV_LOCK.write_unlock(); }
    WriteLocked(const WriteLocked&) = delete;
    WriteLocked& operator=(const WriteLocked&) = delete;
};

ffi::os_str::OsString copy_bytes(const char* p, usize n) {
    return ffi::os_str::OsString::from_vec(vec::Vec<u8>::from(Bytes(reinterpret_cast<const u8*>(p), n)));
}

}  // namespace

Option<ffi::os_str::OsString> getenv(Bytes key) {
    // The unchecked conversion below relies on this test: a NUL inside the key would cut the name
    // short and look up another variable.
    if (small_c_string::detail::has_nul(key)) return None;
    return small_c_string::with_cstr_unchecked(key, [](const char* k) -> Option<ffi::os_str::OsString> {
        ReadLocked locked;
        const char* v = ::getenv(k);
        if (v == nullptr) return None;
        return Option<ffi::os_str::OsString>(copy_bytes(v, ::strlen(v)));
    });
}

common::Env env() {
    vec::Vec<common::EnvPair> items;
    {
        ReadLocked locked;
        char** e = environ;
        for (; e != nullptr && *e != nullptr; ++e) {
            const char* entry = *e;
            usize n = ::strlen(entry);
            if (n < 2) continue;
            // The search starts at the second byte, so a leading '=' belongs to the name. For
            // "=A=b", n is 4 and the '=' is found at index 2, so the key is "=A" and the value is
            // the last 4 - 2 - 1 = 1 byte.
            const void* eq = ::memchr(entry + 1, '=', n - 1);
            if (eq == nullptr) continue;
            usize k = static_cast<usize>(static_cast<const char*>(eq) - entry);
            items.push(common::EnvPair{copy_bytes(entry, k), copy_bytes(entry + k + 1, n - k - 1)});
        }
    }
    return common::Env(std::move(items));
}

zel::io::RawIoResult<Unit> setenv(Bytes key, Bytes value) {
    return small_c_string::run_with_cstr<Unit>(
        key,
        [&](const char* k) {
            return small_c_string::run_with_cstr<Unit>(
                value,
                [&](const char* v) {
                    // errno is read before the unlock, whose wake-up call may change it.
                    int err = 0;
                    {
                        WriteLocked locked;
                        if (::setenv(k, v, 1) != 0) err = errno;
                    }
                    if (err != 0) return zel::io::IoResult<Unit>::err(zel::io::Error::from_raw_os_error(err));
                    return zel::io::IoResult<Unit>::ok();
                });
        });
}

zel::io::RawIoResult<Unit> unsetenv(Bytes key) {
    return small_c_string::run_with_cstr<Unit>(
        key,
        [](const char* k) {
            int err = 0;
            {
                WriteLocked locked;
                if (::unsetenv(k) != 0) err = errno;
            }
            if (err != 0) return zel::io::IoResult<Unit>::err(zel::io::Error::from_raw_os_error(err));
            return zel::io::IoResult<Unit>::ok();
        });
}

i32 fork_for_spawn() {
    ENV_LOCK.read();
    pid_t pid = ::fork();
    if (pid == 0) {
        new (&ENV_LOCK) sys::sync::rwlock::futex::RwLock{};
        return 0;
    }
    // A failed fork (pid -1) also comes this way, so the read lock is released in both cases. The
    // unlock may change errno, which the caller needs.
    int err = errno;
    ENV_LOCK.read_unlock();
    errno = err;
    return pid;
}

i32 with_environ_read(i32 (*spawn)(void* ctx, char** env), void* ctx) {
    ReadLocked locked;
    return spawn(ctx, environ);
}

i32 execvp_with_env(const char* program, char* const* argv, char* const* envp) {
    int err;
    if (envp != nullptr) {
        WriteLocked locked;
        char** old = environ;
        // execvp takes both the new program's environment and the PATH it searches from environ,
        // and returns only on failure.
        environ = const_cast<char**>(envp);
        ::execvp(program, argv);
        err = errno;
        // Must come before the block ends and releases the write lock, or a reader could see envp.
        environ = old;
    } else {
        ReadLocked locked;
        ::execvp(program, argv);
        err = errno;
    }
    return err;
}

}  // namespace zel::sys::env::unix_
