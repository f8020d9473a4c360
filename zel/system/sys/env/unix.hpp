// The C library's environment behind one process-wide reader-writer lock:
// every read (one variable, a snapshot) holds it for reading, every change
// for writing. The lock is private to unix.cpp and no guard of it is
// visible anywhere: each operation takes it, copies what it needs or makes
// its one change, and releases it, so nothing can run user code while
// holding it. Whatever else must read the environment under the lock gets
// a function of that shape here. Code that calls the C library's
// environment functions directly is not covered.
#pragma once

#include "zel/base/io/traits.hpp"
#include "zel/system/sys/env/common.hpp"

namespace zel::sys::env::unix_ {

// The value's bytes, copied under the read lock; none when the variable is
// not set, or when the key holds a NUL (no such variable can exist).
ZEL_API Option<ffi::os_str::OsString> getenv(Bytes key) ZEL_LINK("_ZN3zel3sys3env4unix6getenvE");

// Every entry of the environment that has a name and a '=', in order. An
// entry shorter than two bytes, or without '=' after its first byte, is
// skipped; a name may begin with '='.
ZEL_API common::Env env() ZEL_LINK("_ZN3zel3sys3env4unix3envE");

// setenv(key, value, 1) under the write lock. A NUL in the key or the value
// is the error "file name contained an unexpected NUL byte" and nothing
// is changed;
// the C library's own checks (an empty key, a '=' in it: EINVAL) come back
// as the OS error.
ZEL_API zel::io::RawIoResult<Unit> setenv(Bytes key, Bytes value) ZEL_LINK("_ZN3zel3sys3env4unix6setenvE");
// unsetenv(key) under the write lock, with the same errors.
ZEL_API zel::io::RawIoResult<Unit> unsetenv(Bytes key) ZEL_LINK("_ZN3zel3sys3env4unix8unsetenvE");

// For starting children (library-internal: no program calls these).
//
// fork() with the environment held for reading from just before the fork
// until the parent returns, so that no thread is half-way through a change
// when the child's copy of the environment is made. In the child the lock
// is made new: the child has one thread, and the lock's state may show
// readers and waiting writers of parent threads that will never release
// it, so nothing in the child (a pre-exec callback that reads or changes
// the environment included) waits on it.
i32 fork_for_spawn();

// Runs spawn(ctx, environ) with the environment held for reading: the
// C library's spawn reads environ (and the PATH search) while it works.
i32 with_environ_read(i32 (*spawn)(void* ctx, char** env), void* ctx);

// execvp(program, argv) with envp (when not null) as the environment,
// holding the lock for writing while environ points at envp, and for
// reading otherwise; on failure environ is restored and errno returned.
// Called after the pre-exec callbacks, so none of them runs under the lock.
i32 execvp_with_env(const char* program, char* const* argv, char* const* envp);

}  // namespace zel::sys::env::unix_
