// The Unix process extensions for programs. Each extension is a base class
// the program-facing type derives from (it names the type it extends), so
// the operations read as members: Command("x").uid(1000).setsid(true).
//
//   CommandExt    user and group ids, supplementary groups, process group,
//                 new session, root directory, argument 0, pre-exec
//                 callbacks, and exec of the current process
//   ChildExt      signals to the child and its process group
//   ExitStatusExt the raw wait status and its classification
//
// and parent_id, the parent's process id.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/base/io/error.hpp"
#include "zel/system/os/unix/exit_status.hpp"
#include "zel/system/sys/process/unix/common.hpp"

namespace zel::os::unix_::process {

// C is the command type; it gives its system-layer command through
// as_inner_mut().
template <typename C> class CommandExt {
public:
    // setuid in the child, after the groups are set.
    C& uid(u32 id) {
        inner().uid(id);
        return self();
    }
    // setgid in the child.
    C& gid(u32 id) {
        inner().gid(id);
        return self();
    }
    // setgroups in the child with a copy of the list; an empty list still
    // counts as set (the child drops all supplementary groups).
    C& groups(Slice<const u32> ids) {
        inner().groups(ids);
        return self();
    }
    C& groups(std::initializer_list<u32> ids) { return groups(Slice<const u32>(ids.begin(), ids.size())); }
    // setpgid(0, pgroup) in the child: 0 makes the child a group leader.
    C& process_group(i32 pgroup) {
        inner().pgroup(pgroup);
        return self();
    }
    // setsid in the child.
    C& setsid(bool on) {
        inner().setsid(on);
        return self();
    }
    // chroot in the child; it starts in "/" of the new root unless a
    // working directory is given.
    C& chroot(ffi::os_str::OsStr dir) {
        inner().chroot(dir);
        return self();
    }
    C& chroot(Str dir) { return chroot(ffi::os_str::OsStr(dir)); }
    template <usize N> C& chroot(const char (&dir)[N]) { return chroot(Str(dir)); }
    // What the child sees as its argument 0; the program is still looked
    // up by its own name.
    C& arg0(ffi::os_str::OsStr arg) {
        inner().set_arg_0(arg);
        return self();
    }
    C& arg0(Str arg) { return arg0(ffi::os_str::OsStr(arg)); }
    template <usize N> C& arg0(const char (&arg)[N]) { return arg0(Str(arg)); }

    // Runs f() -> ::zel::io::IoResult<Unit> in the child after fork, before exec;
    // an error is reported as the spawn's error. f runs in a copy of a
    // possibly threaded process: it may call only what is safe after fork
    // (no heap, no locks another thread may hold), and a panic in it
    // aborts the child. Callbacks run in the order they were added and
    // force the fork road.
    template <typename F> C& pre_exec(F f) {
        using Fn = std::decay_t<F>;
        Fn* state = new Fn(std::move(f));
        inner().pre_exec(sys::process::unix_::common::PreExec{&call<Fn>, &drop<Fn>, state});
        return self();
    }

    // Replaces the current process with the command (streams inherited
    // unless chosen). Returns only on failure, with the error.
    ::zel::io::Error exec() {
        sys::process::unix_::common::Stdio dflt = sys::process::unix_::common::Stdio::inherit();
        return ::zel::io::Error::from_raw(inner().exec(&dflt));
    }

private:
    C& self() { return static_cast<C&>(*this); }
    sys::process::unix_::common::Command& inner() { return self().as_inner_mut(); }
    template <typename Fn> static ::zel::io::RawIoResult<Unit> call(void* state) {
        ::zel::io::IoResult<Unit> r = (*static_cast<Fn*>(state))();
        return ::zel::io::RawIoResult<Unit>(std::move(r));
    }
    template <typename Fn> static void drop(void* state) { delete static_cast<Fn*>(state); }
};

// C is the child type; it gives its system-layer process through
// as_inner() and as_inner_mut().
template <typename C> class ChildExt {
public:
    // The signal to the child; after it was reaped, nothing is sent (the
    // pid may belong to another process by then) and the call succeeds.
    ::zel::io::IoResult<Unit> send_signal(i32 signal) const { return self().as_inner().send_signal(signal); }
    // The signal to the child's process group (the child's pid as the
    // group id: meaningful when the child leads its group).
    ::zel::io::IoResult<Unit> send_process_group_signal(i32 signal) const {
        return self().as_inner().send_process_group_signal(signal);
    }
    ::zel::io::IoResult<Unit> kill_process_group() const { return send_process_group_signal(9); }

private:
    const C& self() const { return static_cast<const C&>(*this); }
};

}  // namespace zel::os::unix_::process
