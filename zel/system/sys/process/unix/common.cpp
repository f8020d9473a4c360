/*
 * Starts child processes and replaces the current one from a Command description. spawn and exec
 * first capture the environment, then refuse strings that held a NUL, then open the standard
 * streams. spawn tries posix_spawn_road, and forks when that answers Fork; the forked child runs
 * do_exec and reports a failure to the parent over a socket pair. exec calls do_exec in the
 * current process. PIDFD_SPAWN_SUPPORT carries what was learnt about process descriptors from one
 * spawn to the next.
 */
#include "zel/system/sys/process/unix/common.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/sys/io/error/unix.hpp"
#include "zel/base/panic/panic.hpp"
#include "zel/system/hooks/panic_count.hpp"
#include "zel/system/sys/pal/unix/abort.hpp"
#include "zel/system/sys/pal/unix/init.hpp"
#include "zel/system/sys/net/connection/socket/unix.hpp"
#include "zel/system/sys/pipe/unix.hpp"
#include "zel/system/sys/process/unix/pidfd.hpp"

namespace zel::sys::process::unix_::common {

using zel::io::IoResult;

fmt::Result debug_c_string_array(const CStringArray* a, fmt::Formatter* f) {
    fmt::builders::DebugList l = f->debug_list();
    for (usize i = 0; i < a->len(); ++i) {
        CStr s = a->get(i);
        l.entry(fmt::debug_value(s));
    }
    return l.finish();
}

// Builds the child's environment by laying the recorded changes over a snapshot of the parent's,
// or over nothing when it was cleared. With A=1 and B=2 in the parent, a change to A=3 and a
// removal of B leave A=3. The changes must come second, or the snapshot would undo them.
void CommandEnv::capture(Map* out) const {
    *out = Map();
    if (!clear_) {
        env::common::Env snapshot = env::unix_::env();
        for (;;) {
            Option<env::common::EnvPair> p = snapshot.next();
            if (p.is_none()) break;
            out->insert(std::move(p.value().key), Option<OsString>(std::move(p.value().value)));
        }
    }
    auto it = vars_.iter();
    for (;;) {
        auto kv = it.next();
        if (kv.is_none()) break;
        const OsString& k = *kv.value().first;
        const Option<OsString>& v = *kv.value().second;
        if (v.is_some()) {
            // Key and value are copied, because the command keeps its own changes and may be
            // started again.
            out->insert(OsString::from(k.as_os_str()), Option<OsString>(OsString::from(v.value().as_os_str())));
        } else {
            Option<Option<OsString>> gone = out->remove(k);
            (void)gone;
        }
    }
}

// Turns the captured map into KEY=value strings for exec. False means that nothing was changed;
// the callers then pass a null envp and the child gets the environment of the process.
bool Command::capture_env(CStringArray* out) {
    CommandEnv::Map m;
    if (!env_.capture_if_changed(&m)) return false;
    CStringArray a = CStringArray::with_capacity(m.len());
    auto it = m.iter();
    for (;;) {
        auto kv = it.next();
        if (kv.is_none()) break;
        Bytes k = kv.value().first->as_bytes();
        // A captured map holds values only: removals were applied.
        Bytes v = kv.value().second->value().as_bytes();
        // One byte more than key and value, for the equals sign. os2c is given nul_seen_, which
        // exec and spawn test right after this method returns.
        vec::Vec<u8> entry = vec::Vec<u8>::with_capacity(k.len + v.len + 1);
        entry.extend_from_slice(k);
        entry.push('=');
        entry.extend_from_slice(v);
        a.push(os2c(entry.as_slice(), &nul_seen_));
    }
    *out = std::move(a);
    return true;
}

namespace {

// The 3 is the lowest number the kernel may choose, so the duplicate cannot land on a standard
// stream that is about to be replaced.
IoResult<FileDesc> dup_cloexec_above_2(i32 fd) {
    i32 d = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (d == -1) return IoResult<FileDesc>::err(zel::io::Error::last_os_error());
    return IoResult<FileDesc>::ok(FileDesc::from_raw_fd(d));
}

zel::io::RawIoResult<Unit> own(ChildStdioPair* out, FileDesc d) {
    out->child.kind = ChildStdio::Kind::OwnFd;
    out->child.owned = Option<FileDesc>(std::move(d));
    return IoResult<Unit>::ok();
}

}  // namespace

// Resolves one stream into the child's descriptor and, for a pipe, the end the parent keeps.
// readable is meant from the child's side: true for stdin, false for stdout and stderr. Inherit
// leaves both results empty, so the child keeps the descriptor it has.
zel::io::RawIoResult<Unit> Stdio::to_child_stdio(bool readable, ChildStdioPair* out) const {
    out->child = ChildStdio{};
    out->parent = None;
    switch (kind_) {
    case Kind::Inherit: return IoResult<Unit>::ok();
    case Kind::Null: {
        // The mode has no effect, as the call does not create a file.
        i32 d = ::open("/dev/null", (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC, 0666);
        if (d == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
        return own(out, FileDesc::from_raw_fd(d));
    }
    case Kind::MakePipe: {
        IoResult<pipe::unix_::Pipes> p = pipe::unix_::pipe();
        if (p.is_err()) return IoResult<Unit>::err(std::move(p.error()));
        pipe::unix_::Pipes& ends = p.value();
        // The parent gets the opposite end: it writes to the child's stdin and reads from its
        // stdout or stderr.
        if (readable) {
            out->parent = Option<FileDesc>(std::move(ends.write));
            return own(out, std::move(ends.read));
        }
        out->parent = Option<FileDesc>(std::move(ends.read));
        return own(out, std::move(ends.write));
    }
    case Kind::Fd:
        // 0, 1 and 2 could be overwritten while the other streams are
        // installed: those go in as duplicates.
        if (fd_ > 2) {
            // Borrowed, not owned: the descriptor stays with its holder and has to remain open
            // until the child has been started.
            out->child.kind = ChildStdio::Kind::BorrowFd;
            out->child.borrowed = fd_;
            return IoResult<Unit>::ok();
        }
        [[fallthrough]];
    case Kind::StaticFd: {
        IoResult<FileDesc> d = dup_cloexec_above_2(fd_);
        if (d.is_err()) return IoResult<Unit>::err(std::move(d.error()));
        return own(out, std::move(d.value()));
    }
    }
    return IoResult<Unit>::ok();
}

zel::io::RawIoResult<Unit> Command::setup_io(Stdio* default_, bool needs_stdin, SetupIo* out) const {
    // The default is consumed: an Fd default is closed when this returns.
    Stdio dflt = std::move(*default_);
    *out = SetupIo{};
    Stdio null_in = Stdio::null();
    // A stream's own request wins over the default. Without one, stdin gets the default when
    // needs_stdin is set and /dev/null otherwise, so such a child reads end of file at once.
    const Stdio& in = stdin_req_.is_some() ? stdin_req_.value() : (needs_stdin ? dflt : null_in);
    const Stdio& o = stdout_req_.is_some() ? stdout_req_.value() : dflt;
    const Stdio& e = stderr_req_.is_some() ? stderr_req_.value() : dflt;
    // On an error the pairs made so far go out of scope and close.
    ChildStdioPair a, b, c;
    IoResult<Unit> r = in.to_child_stdio(true, &a);
    if (r.is_err()) return r;
    r = o.to_child_stdio(false, &b);
    if (r.is_err()) return r;
    r = e.to_child_stdio(false, &c);
    if (r.is_err()) return r;
    // The results are handed over after the three streams have succeeded, so a failure leaves out
    // with its empty value and never half filled.
    out->ours.stdin_ = std::move(a.parent);
    out->ours.stdout_ = std::move(b.parent);
    out->ours.stderr_ = std::move(c.parent);
    out->theirs.stdin_ = std::move(a.child);
    out->theirs.stdout_ = std::move(b.child);
    out->theirs.stderr_ = std::move(c.child);
    return IoResult<Unit>::ok();
}

namespace {

fmt::Result debug_cstring(const CString& s, fmt::Formatter* f) {
    CStr c = s.as_c_str();
    return ffi::c_str::debug_c_str(&c, f);
}

// True means failure, here and in e below, so a chain joined with || stops at the first write that
// fails.
bool w(fmt::Formatter* f, Str s) { return f->write_str(s) != fmt::Result::Ok; }
bool e(fmt::Result r) { return r != fmt::Result::Ok; }
bool same(Bytes a, Bytes b) {
    if (a.len != b.len) return false;
    for (usize i = 0; i < a.len; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// This and GroupsDebug give borrowed data a type of its own for a Debug specialization. They hold
// plain pointers, so the command must outlive the formatting.
struct EnvDebug {
    const CommandEnv* env;
};
struct GroupsDebug {
    const vec::Vec<u32>* g;
};

}  // namespace

}  // namespace zel::sys::process::unix_::common

namespace zel::fmt {
template <> struct Debug<sys::process::unix_::common::EnvDebug> {
    static Result fmt(const sys::process::unix_::common::EnvDebug& d, Formatter& f) {
        builders::DebugStruct s = f.debug_struct("CommandEnv");
        bool clear = d.env->does_clear();
        s.field("clear", debug_value(clear));
        s.field("vars", debug_value(d.env->vars()));
        return s.finish();
    }
};
template <> struct Debug<sys::process::unix_::common::GroupsDebug> {
    static Result fmt(const sys::process::unix_::common::GroupsDebug& d, Formatter& f) {
        builders::DebugList l = f.debug_list();
        for (usize i = 0; i < d.g->len(); ++i) l.entry(debug_value((*d.g)[i]));
        return l.finish();
    }
};
}  // namespace zel::fmt

namespace zel::sys::process::unix_::common {

// Prints the fields in the alternate form, else a line like a shell command. For cwd /tmp, FOO
// removed, A set to 1 and ls -l, the order is cd /tmp && env -u FOO A=1 ls -l, with the directory,
// the value and the arguments in their debug form.
fmt::Result debug_command(const Command* c, fmt::Formatter* f) {
    if (f->alternate()) {
        fmt::builders::DebugStruct s = f->debug_struct("Command");
        CStr program = c->get_program_cstr().as_c_str();
        s.field("program", fmt::debug_value(program));
        s.field("args", fmt::debug_value(c->get_argv()));
        if (!c->get_env().is_unchanged()) {
            EnvDebug e{&c->get_env()};
            s.field("env", fmt::debug_value(e));
        }
        CStr cwd, root;
        Option<u32> uid = c->get_uid(), gid = c->get_gid();
        Option<i32> pgroup = c->get_pgroup();
        // A null pointer stands for no group list, which differs from a list that is set but
        // empty: the latter is printed.
        GroupsDebug groups{c->get_groups().is_some() ? &c->get_groups().value() : nullptr};
        if (c->get_cwd().is_some()) {
            cwd = c->get_cwd().value().as_c_str();
            s.field("cwd", fmt::debug_value(cwd));
        }
        if (c->get_chroot().is_some()) {
            root = c->get_chroot().value().as_c_str();
            s.field("chroot", fmt::debug_value(root));
        }
        if (uid.is_some()) s.field("uid", fmt::debug_value(uid.value()));
        if (gid.is_some()) s.field("gid", fmt::debug_value(gid.value()));
        if (groups.g != nullptr) s.field("groups", fmt::debug_value(groups));
        if (c->get_stdin().is_some()) s.field("stdin", fmt::debug_value(c->get_stdin().value()));
        if (c->get_stdout().is_some()) s.field("stdout", fmt::debug_value(c->get_stdout().value()));
        if (c->get_stderr().is_some()) s.field("stderr", fmt::debug_value(c->get_stderr().value()));
        if (pgroup.is_some()) s.field("pgroup", fmt::debug_value(pgroup.value()));
        bool pidfd = c->get_create_pidfd();
        s.field("create_pidfd", fmt::debug_value(pidfd));
        return s.finish();
    }
    // The shell-like line.
    if (c->get_cwd().is_some()) {
        if (w(f, "cd ") || e(debug_cstring(c->get_cwd().value(), f)) || w(f, " && ")) return fmt::Result::Err;
    }
    const CommandEnv& env = c->get_env();
    if (env.does_clear()) {
        if (w(f, "env -i ")) return fmt::Result::Err;
    } else {
        // The word env is written once, before the first removal. Assignments wait for the second
        // loop, because env takes its -u options ahead of them.
        bool any = false;
        auto it = env.vars().iter();
        for (;;) {
            auto kv = it.next();
            if (kv.is_none()) break;
            if (kv.value().second->is_some()) continue;
            if (!any && w(f, "env ")) return fmt::Result::Err;
            any = true;
            string::CowStr name = kv.value().first->to_string_lossy();
            if (w(f, "-u ") || w(f, name.as_str()) || w(f, " ")) return fmt::Result::Err;
        }
    }
    {
        auto it = env.vars().iter();
        for (;;) {
            auto kv = it.next();
            if (kv.is_none()) break;
            const Option<OsString>& v = *kv.value().second;
            if (v.is_none()) continue;
            string::CowStr name = kv.value().first->to_string_lossy();
            OsStr val = v.value().as_os_str();
            if (w(f, name.as_str()) || w(f, "=") || e(ffi::os_str::debug_os_str(&val, f)) ||
                w(f, " "))
                return fmt::Result::Err;
        }
    }
    const CStringArray& argv = c->get_argv();
    CStr arg0 = argv.get(0);
    CStr program = c->get_program_cstr().as_c_str();
    // The program is shown in brackets when the child will see another name as its argument 0:
    // running /bin/busybox as ls prints the path in brackets and then ls.
    if (!same(arg0.to_bytes(), program.to_bytes())) {
        if (w(f, "[") || e(ffi::c_str::debug_c_str(&program, f)) || w(f, "] ")) return fmt::Result::Err;
    }
    if (e(ffi::c_str::debug_c_str(&arg0, f))) return fmt::Result::Err;
    for (usize i = 1; i < argv.len(); ++i) {
        CStr a = argv.get(i);
        if (w(f, " ") || e(ffi::c_str::debug_c_str(&a, f))) return fmt::Result::Err;
    }
    return fmt::Result::Ok;
}

}  // namespace zel::sys::process::unix_::common

namespace zel::sys::process::unix_::common {

// What is known about getting a process descriptor from the spawn call: 0 is not probed yet, 1
// means pidfd_spawnp can be used, 2 means the fork road must be taken, and 3 means the kernel gave
// no descriptor for the probe, so children are spawned without one.
std::atomic<u8> PIDFD_SPAWN_SUPPORT{0};

namespace {

IoResult<Unit> os_err(int code) { return IoResult<Unit>::err(zel::io::Error::from_raw_os_error(code)); }

// A system call that may be interrupted, retried until it is not.
template <typename F> long retry_eintr(F f) {
    // errno is looked at just after a result of -1, since a successful call may leave an old EINTR
    // in it.
    for (;;) {
        long r = f();
        if (r != -1 || errno != EINTR) return r;
    }
}

// Writes straight to descriptor 2 without allocating, which suits a forked child where another
// thread may have held the allocator's lock. A failed write is ignored, as there is nowhere left
// to report it.
void write_stderr_raw(const char* text) { (void)!::write(2, text, __builtin_strlen(text)); }

// Reaps a child whose start failed; a failing wait cannot be reported as
// anything but an internal error.
void reap(i32 pid) {
    // This blocks until the child has ended, so it may be called just for a child that is on its
    // way out. Without the wait the dead child would stay as a zombie.
    int status;
    if (retry_eintr([&] { return static_cast<long>(::waitpid(pid, &status, 0)); }) == -1)
        panicking::panic("wait() should either return Ok or panic", ZEL_HERE());
}

// The pid behind a process descriptor the caller keeps owning.
IoResult<i32> pidfd_pid(i32 fd) {
    // PidFd owns what it wraps, so the number is released again before lent goes out of scope;
    // otherwise the caller's descriptor would be closed here.
    pidfd::PidFd lent = pidfd::PidFd::from_raw_fd(fd);
    IoResult<i32> pid = lent.pid();
    (void)lent.into_raw_fd();
    return pid;
}

using PidfdSpawnp = int (*)(int*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const*, char* const*);
using AddChdir = int (*)(posix_spawn_file_actions_t*, const char*);

// Looked up once: which the C library has is a property of the process.
PidfdSpawnp pidfd_spawnp_fn() {
    // A run-time lookup lets the program load with a C library that lacks the function; the result
    // is then null and the fork road is used.
    static PidfdSpawnp f = reinterpret_cast<PidfdSpawnp>(::dlsym(RTLD_DEFAULT, "pidfd_spawnp"));
    return f;
}
AddChdir addchdir_fn() {
    // The name without the suffix is tried first, then the older _np one. A null result matters
    // just to commands with a working directory.
    static AddChdir f = [] {
        void* p = ::dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addchdir");
        if (p == nullptr) p = ::dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addchdir_np");
        return reinterpret_cast<AddChdir>(p);
    }();
    return f;
}
bool libc_at_least_2_24() {
    // Compares the parts as numbers, since as text 2.9 would sort after 2.24. From 2.31 it reads 2
    // and 31 and answers true; from 2.9 it answers false, as does a string without a dot after the
    // first number.
    static bool yes = [] {
        const char* v = ::gnu_get_libc_version();
        unsigned major = 0, minor = 0;
        while (*v >= '0' && *v <= '9') major = major * 10 + static_cast<unsigned>(*v++ - '0');
        if (*v++ != '.') return false;
        while (*v >= '0' && *v <= '9') minor = minor * 10 + static_cast<unsigned>(*v++ - '0');
        return major > 2 || (major == 2 && minor >= 24);
    }();
    return yes;
}

// The spawn attributes and file actions, destroyed with the value.
struct SpawnSetup {
    posix_spawnattr_t attrs;
    posix_spawn_file_actions_t actions;
    // Each flag is set after its init succeeded, so an early return destroys exactly what was
    // initialized.
    bool have_attrs = false, have_actions = false;
    ~SpawnSetup() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attrs) posix_spawnattr_destroy(&attrs);
    }
};

// The arguments and results of one spawn call, packed so that they pass through the single context
// pointer of with_environ_read. The pointers are borrowed and must stay valid until that call
// returns.
struct SpawnCall {
    bool use_pidfd;
    const char* program;
    const SpawnSetup* setup;
    char* const* argv;
    char* const* envp;  // null: the C library's environ, read under the lock
    i32 pid = -1;
    i32 pidfd = -1;
};

// Runs inside with_environ_read, so the environment cannot be changed while the C library copies
// it. The result is an error number, with 0 for success; pid and pidfd mean something after a 0
// alone.
i32 spawn_locked(void* ctx, char** environ_now) {
    SpawnCall* c = static_cast<SpawnCall*>(ctx);
    char* const* envp = c->envp != nullptr ? c->envp : environ_now;
    if (c->use_pidfd) return pidfd_spawnp_fn()(&c->pidfd, c->program, &c->setup->actions, &c->setup->attrs, c->argv, envp);
    pid_t pid;
    int r = ::posix_spawnp(&pid, c->program, &c->setup->actions, &c->setup->attrs, c->argv, envp);
    c->pid = pid;
    return r;
}

// Done means that the child is running and its ids are filled in; Fork means that no child was
// made and the caller has to fork.
enum class Road : u8 { Done, Fork };

// (pidfd_open of our own pid, 0) as the raw call: a probe of the kernel.
long pidfd_open_self() { return ::syscall(SYS_pidfd_open, ::getpid(), 0); }

// Child side: our own process descriptor to the parent, or an empty
// message when the kernel gives none.
void send_pidfd(int sock) {
    // Runs in the forked child before do_exec, and sends exactly one message in either case,
    // because the parent waits for one whenever a process descriptor was asked for.
    long fd = pidfd_open_self();
    char dummy = 0;
    (void)dummy;
    struct iovec iov{};
    // The union gives the byte buffer the alignment of a cmsghdr, which the CMSG macros need to
    // read and write it in place.
    union {
        char buf[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control{};
    struct msghdr msg{};
    msg.msg_iov = &iov;
    // No payload is sent, so success is a return of 0, and the test below treats any other value
    // as a failure.
    msg.msg_iovlen = 0;
    if (fd >= 0) {
        msg.msg_control = control.buf;
        msg.msg_controllen = sizeof control.buf;
        struct cmsghdr* h = CMSG_FIRSTHDR(&msg);
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        h->cmsg_len = CMSG_LEN(sizeof(int));
        int v = static_cast<int>(fd);
        __builtin_memcpy(CMSG_DATA(h), &v, sizeof v);
    }
    long r = retry_eintr([&] { return static_cast<long>(::sendmsg(sock, &msg, MSG_EOR)); });
    if (r != 0) {
        char text[64];
        int n = 0;
        long x = r;
        char digits[24];
        int d = 0;
        bool neg = x < 0;
        unsigned long u = neg ? static_cast<unsigned long>(-x) : static_cast<unsigned long>(x);
        // Digits come out lowest first and are then copied in reverse: for -1 the buffer holds 1,
        // and the text becomes -1. The number is built by hand to avoid allocating in the forked
        // child.
        do digits[d++] = static_cast<char>('0' + u % 10), u /= 10; while (u != 0);
        if (neg) text[n++] = '-';
        while (d > 0) text[n++] = digits[--d];
        text[n] = 0;
        write_stderr_raw("fatal runtime error: failed to communicate with parent process. ");
        write_stderr_raw(text);
        write_stderr_raw(", aborting\n");
        pal::unix_::abort_internal();
    }
}

// Parent side: the descriptor the child sent, or -1.
i32 recv_pidfd(int sock) {
    struct iovec iov{};
    union {
        char buf[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control{};
    struct msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 0;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof control.buf;
    // The flag marks the received descriptor close-on-exec in the same step, so a child started by
    // another thread cannot inherit it.
    long r = retry_eintr([&] { return static_cast<long>(::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC)); });
    if (r == -1) return -1;
    if (msg.msg_controllen < 16) return -1;
    struct cmsghdr* h = CMSG_FIRSTHDR(&msg);
    // Just one descriptor of the expected kind is accepted. Anything else, such as the message
    // without a descriptor, gives -1, and the spawn goes on without a process descriptor.
    if (h == nullptr || h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS || h->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int fd;
    __builtin_memcpy(&fd, CMSG_DATA(h), sizeof fd);
    return fd;
}

}  // namespace

namespace {

// The spawn road; Fork when the description needs the library's own
// child-side set-up.
IoResult<Road> posix_spawn_road(const Command& cmd, ChildPipes* stdio, const CStringArray* envp, Command::Spawned* out) {
    // Answers Fork before anything has been changed for the child, so the caller can take the
    // other road with the same streams.
    auto fork_road = [] { return IoResult<Road>::ok(Road::Fork); };
    if (cmd.get_uid().is_some() || cmd.get_gid().is_some()) return fork_road();
    // posix_spawnp looks a bare name up in the parent's PATH, so a command that changes PATH needs
    // the library's own search in the child.
    if (cmd.get_env().have_changed_path() && cmd.get_program_form() == ProgramForm::BareName) return fork_road();
    // Closures have to run in the child between fork and exec, and the spawn attributes have no
    // place for them, for a group list or for a new root.
    if (cmd.get_closures().len() != 0 || cmd.get_groups().is_some() || cmd.get_chroot().is_some()) return fork_road();
    bool use_pidfd = false;
    if (cmd.get_create_pidfd()) {
        u8 support = PIDFD_SPAWN_SUPPORT.load(std::memory_order_relaxed);
        if (support == 2) return fork_road();
        if (support == 0) {
            long fd = pidfd_open_self();
            if (fd < 0) {
                // A shortage of memory or descriptors says nothing about what the kernel supports,
                // so it is returned as an error and the state stays 0 for the next spawn to probe
                // again.
                int err = errno;
                if (err == ENOMEM || err == ENFILE || err == EMFILE)
                    return IoResult<Road>::err(zel::io::Error::from_raw_os_error(err));
                support = 3;
            } else {
                IoResult<i32> pid = pidfd_pid(static_cast<int>(fd));
                // The descriptor is of use when the library can spawn with one and the pid can be
                // read back from it, as the result of pidfd_spawnp is a descriptor and no pid.
                if (pidfd_spawnp_fn() == nullptr || pid.is_err()) {
                    support = 2;
                } else {
                    if (pid.value() != ::getpid()) {
                        ::close(static_cast<int>(fd));
                        panicking::panic("assertion failed: sanity check", ZEL_HERE());
                    }
                    support = 1;
                }
                ::close(static_cast<int>(fd));
            }
            // Two threads may probe at the same time; each stores what it found itself and nothing
            // else is published with it, so relaxed order is enough.
            PIDFD_SPAWN_SUPPORT.store(support, std::memory_order_relaxed);
            if (support == 2) return fork_road();
        }
        use_pidfd = support == 1;
    }
    if (!libc_at_least_2_24()) return fork_road();
    if (cmd.get_cwd().is_some() && addchdir_fn() == nullptr) return fork_road();

    SpawnSetup setup;
    // The posix_spawn family returns the error number and does not report through errno, so r is
    // what goes into each error.
    int r = posix_spawnattr_init(&setup.attrs);
    if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
    setup.have_attrs = true;
    r = posix_spawn_file_actions_init(&setup.actions);
    if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
    setup.have_actions = true;
    ChildStdio* entries[3] = {&stdio->stdin_, &stdio->stdout_, &stdio->stderr_};
    for (int i = 0; i < 3; ++i) {
        if (entries[i]->kind == ChildStdio::Kind::InheritFd) continue;
        // dup2 leaves the target without the close-on-exec mark: the stream survives exec as 0, 1
        // or 2, while a source that carries the mark is closed.
        r = posix_spawn_file_actions_adddup2(&setup.actions, entries[i]->fd(), i);
        if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
    }
    if (cmd.get_cwd().is_some()) {
        r = addchdir_fn()(&setup.actions, cmd.get_cwd().value().as_c_str().as_ptr());
        if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
    }
    // An attribute takes effect just when its flag is set, so each value is stored together with
    // its flag.
    short flags = 0;
    if (cmd.get_pgroup().is_some()) {
        r = posix_spawnattr_setpgroup(&setup.attrs, cmd.get_pgroup().value());
        if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // An ignored signal stays ignored across exec. Without an explicit policy the child therefore
    // gets SIGPIPE back at its default and ends when it writes to a closed pipe.
    if (!pal::unix_::sigpipe_policy_explicit()) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        r = posix_spawnattr_setsigdefault(&setup.attrs, &set);
        if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (cmd.get_setsid()) flags |= POSIX_SPAWN_SETSID;
    r = posix_spawnattr_setflags(&setup.attrs, flags);
    if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));

    // A null envp makes spawn_locked use the environ it is handed under the lock, so an unchanged
    // environment is not copied into an array first.
    SpawnCall call{use_pidfd, cmd.get_program_cstr().as_c_str().as_ptr(), &setup, cmd.get_argv().as_ptr(),
                   envp != nullptr ? envp->as_ptr() : nullptr};
    r = env::unix_::with_environ_read(&spawn_locked, &call);
    if (use_pidfd) {
        // The library has the function but the kernel lacks the call behind it. No child exists
        // yet, so the answer is remembered and this command forks.
        if (r == ENOSYS) {
            PIDFD_SPAWN_SUPPORT.store(2, std::memory_order_relaxed);
            return fork_road();
        }
        if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
        // The descriptor is all that pidfd_spawnp returns, so the pid that wait and kill need is
        // read back from it.
        IoResult<i32> pid = pidfd_pid(call.pidfd);
        if (pid.is_err()) {
            ::close(call.pidfd);
            return IoResult<Road>::err(zel::io::Error::new_(
                pid.error().kind(), Str("pidfd_spawnp succeeded but the child's PID could not be obtained")));
        }
        out->pid = pid.value();
        out->pidfd = call.pidfd;
        return IoResult<Road>::ok(Road::Done);
    }
    if (r != 0) return IoResult<Road>::err(zel::io::Error::from_raw_os_error(r));
    out->pid = call.pid;
    return IoResult<Road>::ok(Road::Done);
}

}  // namespace

// Applies the description to the calling process and replaces its program; it returns just when a
// step fails. spawn runs it in the forked child and exec in the process itself, where the steps
// done before the failure stay in force.
zel::io::RawError Command::do_exec(ChildPipes* stdio, const CStringArray* envp) {
    auto fail = [](int code) { return zel::io::RawError(zel::io::Error::from_raw_os_error(code)); };
    ChildStdio* entries[3] = {&stdio->stdin_, &stdio->stdout_, &stdio->stderr_};
    for (int i = 0; i < 3; ++i) {
        if (entries[i]->kind == ChildStdio::Kind::InheritFd) continue;
        int fd = entries[i]->fd();
        // A dup2 onto 0, 1 or 2 closes what was there, so sources among those numbers were moved
        // to 3 or above by to_child_stdio.
        if (retry_eintr([&] { return static_cast<long>(::dup2(fd, i)); }) == -1) return fail(errno);
    }
    // Groups come first, then the group id, then the user id: after setuid to an ordinary user the
    // process may no longer change the other two.
    if (groups_.is_some()) {
        const vec::Vec<u32>& g = groups_.value();
        if (::setgroups(g.len(), reinterpret_cast<const gid_t*>(g.data())) != 0) return fail(errno);
    }
    if (gid_.is_some() && ::setgid(gid_.value()) != 0) return fail(errno);
    if (uid_.is_some()) {
        // An unprivileged caller keeps its groups.
        if (groups_.is_none() && ::setgroups(0, nullptr) != 0 && errno != EPERM) return fail(errno);
        if (::setuid(uid_.value()) != 0) return fail(errno);
    }
    if (chroot_.is_some() && ::chroot(chroot_.value().as_c_str().as_ptr()) != 0) return fail(errno);
    // Comes after chroot, so an absolute working directory is looked up below the new root.
    if (cwd_.is_some() && ::chdir(cwd_.value().as_c_str().as_ptr()) != 0) return fail(errno);
    if (pgroup_.is_some() && ::setpgid(0, pgroup_.value()) != 0) return fail(errno);
    if (setsid_ && ::setsid() == -1) return fail(errno);
    if (!pal::unix_::sigpipe_policy_explicit() && ::signal(SIGPIPE, SIG_DFL) == SIG_ERR) return fail(errno);
    // The closures run in order and last before exec, so they see the new ids, directories and
    // streams. The first one that fails stops the start, and its error is returned.
    for (usize i = 0; i < closures_.len(); ++i) {
        IoResult<Unit> r = closures_[i].call(closures_[i].state);
        if (r.is_err()) return zel::io::RawError(std::move(r.error()));
    }
    // Control comes back here just on failure, with the error number as the result.
    int err = env::unix_::execvp_with_env(program_.as_c_str().as_ptr(), argv_.as_ptr(),
                                          envp != nullptr ? envp->as_ptr() : nullptr);
    return fail(err);
}

zel::io::RawError Command::exec(Stdio* default_) {
    CStringArray envp;
    bool have_env = capture_env(&envp);
    // Tested before setup_io, so a command with a bad string opens no files and makes no pipes.
    if (nul_seen_) return zel::io::RawError(zel::io::Error::from_simple_message(&zel::io::error::consts::COMMAND_NUL));
    SetupIo io;
    // The true gives stdin the default too, since the new program takes the place of this one.
    IoResult<Unit> r = setup_io(default_, true, &io);
    if (r.is_err()) return zel::io::RawError(std::move(r.error()));
    return do_exec(&io.theirs, have_env ? &envp : nullptr);
}

zel::io::RawIoResult<Unit> Command::spawn(Stdio* default_, bool needs_stdin, Spawned* out) {
    *out = Spawned{};
    CStringArray envp;
    bool have_env = capture_env(&envp);
    if (nul_seen_) return IoResult<Unit>::err(zel::io::Error::from_simple_message(&zel::io::error::consts::COMMAND_NUL));
    const CStringArray* env_arg = have_env ? &envp : nullptr;
    // theirs still holds the child's ends when this method returns, and they close with io. The
    // parent must not keep them, or its read from the child's stdout would never reach end of
    // file.
    SetupIo io;
    IoResult<Unit> r = setup_io(default_, needs_stdin, &io);
    if (r.is_err()) return r;

    IoResult<Road> road = posix_spawn_road(*this, &io.theirs, env_arg, out);
    if (road.is_err()) return IoResult<Unit>::err(std::move(road.error()));
    if (road.value() == Road::Done) {
        out->pipes = std::move(io.ours);
        return IoResult<Unit>::ok();
    }

    // A socket of this type keeps message bounds, so the process descriptor and the error report
    // arrive as separate messages. The child's end has to close at exec, because that closing is
    // how the parent learns of success.
    IoResult<net::connection::socket::unix_::SocketPair> pair =
        net::connection::socket::unix_::Socket::new_pair(SOCK_SEQPACKET);
    if (pair.is_err()) return IoResult<Unit>::err(std::move(pair.error()));
    FileDesc input = pair.value_unchecked().first.into_inner();
    // Closed by hand on each side of the fork, where the child must not run
    // destructors.
    int output = pair.value_unchecked().second.into_raw_fd();
    i32 pid = env::unix_::fork_for_spawn();
    if (pid == -1) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(output);
        return os_err(err);
    }
    if (pid == 0) {
        // From here on any panic aborts: unwinding into the parent's
        // frames in a copy of its address space would help nobody.
        panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(panicking::panic_count::ALWAYS_ABORT_BIT,
                                                             std::memory_order_relaxed);
        ::close(input.into_raw_fd());
        // Must come before do_exec, as the parent takes this message first and reads the outcome
        // after it.
        if (create_pidfd_) send_pidfd(output);
        zel::io::Error err = zel::io::Error::from_raw(do_exec(&io.theirs, env_arg));
        Option<i32> code = err.raw_os_error();
        // The error goes over as four bytes, highest first, followed by the footer: code 2 is sent
        // as 0, 0, 0, 2. An error without an OS code, which a closure may return, arrives as
        // EINVAL.
        u32 n = static_cast<u32>(code.is_some() ? code.value() : EINVAL);
        u8 bytes[8] = {static_cast<u8>(n >> 24), static_cast<u8>(n >> 16), static_cast<u8>(n >> 8), static_cast<u8>(n),
                       CLOEXEC_FOOTER[0], CLOEXEC_FOOTER[1], CLOEXEC_FOOTER[2], CLOEXEC_FOOTER[3]};
        if (::write(output, bytes, 8) != 8) {
            write_stderr_raw("fatal runtime error: assertion failed: output.write(&bytes).is_ok(), aborting\n");
            pal::unix_::abort_internal();
        }
        ::_exit(1);
    }
    ::close(output);
    out->pid = pid;
    // Has to be received before the outcome: a message without payload would give recv a 0, which
    // the code below takes for success.
    if (create_pidfd_) out->pidfd = recv_pidfd(input.as_raw_fd());
    u8 bytes[8];
    long n = retry_eintr([&] { return static_cast<long>(::recv(input.as_raw_fd(), bytes, 8, 0)); });
    // Zero means that the child's end closed without a report, which happens when exec replaced
    // the child's program. The parent's copy was closed above, as otherwise this recv would wait
    // forever.
    if (n == 0) {
        out->pipes = std::move(io.ours);
        return IoResult<Unit>::ok();
    }
    // Clears the ids again, so a failed spawn hands out neither a pid that was reaped nor a
    // descriptor that is closed.
    auto drop_child = [&] {
        if (out->pidfd >= 0) ::close(out->pidfd);
        out->pidfd = -1;
        out->pid = -1;
    };
    if (n == 8) {
        if (!(bytes[4] == 'N' && bytes[5] == 'O' && bytes[6] == 'E' && bytes[7] == 'X')) {
            Slice<const u8> all(bytes, 8);
            ZEL_PANIC("assertion `left == right` failed: Validation on the CLOEXEC pipe failed: {:?}\n  left: {:?}\n right: {:?}",
                      all, Slice<const u8>(bytes + 4, 4), Slice<const u8>(CLOEXEC_FOOTER, 4));
        }
        // Each byte is widened to u32 before the shift, so a high first byte does not overflow a
        // signed int. The bytes 0, 0, 0, 13 give 13.
        i32 code = static_cast<i32>((u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | u32{bytes[3]});
        // The child ends itself right after its report, so this wait is short.
        reap(pid);
        drop_child();
        return os_err(code);
    }
    if (n == -1) {
        // Taken before reap, whose own system call could change errno.
        zel::io::Error e = zel::io::Error::last_os_error();
        reap(pid);
        drop_child();
        ZEL_PANIC("the CLOEXEC pipe failed: {:?}", e);
    }
    // Reached for a length from 1 to 7, which the child's single 8-byte write does not produce.
    reap(pid);
    drop_child();
    panicking::panic("short read on the CLOEXEC pipe", ZEL_HERE());
}

}  // namespace zel::sys::process::unix_::common
