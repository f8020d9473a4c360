// Child processes for programs: a builder over the system layer's command
// model, the child with its pipe ends, and the three ways to run one:
// spawn (streams inherited), status (inherited, waited for) and output
// (all three piped, both outputs collected).
//
//   zel::process::Command("ls").arg("-l").output();
#pragma once

#include "zel/system/os/fd/owned.hpp"
#include "zel/system/os/linux/process.hpp"
#include "zel/system/os/unix/process.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/sys/process/unix/common.hpp"
#include "zel/system/sys/process/unix/read_output.hpp"
#include "zel/system/sys/process/unix/unix.hpp"

namespace zel::process {

namespace sysc = sys::process::unix_::common;
using ffi::os_str::OsStr;
using io::IoResult;

// Holds one stream choice for the child. Command's setters take it by value and move the inner
// choice out with into_inner, so one Stdio serves one setter call.
class Stdio {
public:
    static Stdio inherit() { return Stdio(sysc::Stdio::inherit()); }
    static Stdio null() { return Stdio(sysc::Stdio::null()); }
    static Stdio piped() { return Stdio(sysc::Stdio::make_pipe()); }
    // The child gets this descriptor; it is closed here once spawned. Any
    // descriptor holder converts: OwnedFd, a File, a pipe end, another
    // child's stream (a pipeline).
    template <typename T> static Stdio from(T&& holder) {
        // into_inner gives up the holder's descriptor, so the choice becomes its owner. Passing a
        // ChildOutput, for instance, moves its FileDesc out, and the parent can no longer read
        // that pipe through the old object.
        return Stdio(sysc::Stdio::fd(std::forward<T>(holder).into_inner()));
    }
    sysc::Stdio into_inner() { return std::move(inner_); }

private:
    explicit Stdio(sysc::Stdio s) : inner_(std::move(s)) {}
    sysc::Stdio inner_;
};

// The parent's ends of the child's pipes; each converts to and from
// OwnedFd like every descriptor holder.
class ChildStdin {
public:
    explicit ChildStdin(sys::fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    static ChildStdin from_inner(sys::fd::unix_::FileDesc fd) { return ChildStdin(std::move(fd)); }
    static ChildStdin from_raw_fd(i32 fd) { return ChildStdin(sys::fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    // The borrow is made from the bare descriptor number, so the caller must keep this object
    // alive, and its descriptor in place, for as long as the borrow is used.
    os::fd::owned::BorrowedFd as_fd() const { return os::fd::owned::BorrowedFd::borrow_raw(fd_.as_raw_fd()); }
    IoResult<usize> write(Bytes b) { return fd_.write(b); }
    IoResult<usize> write_vectored(Slice<const io::IoSlice> bufs) { return fd_.write_vectored(bufs); }
    // Writes go straight to the descriptor and this class keeps no buffer, so there is nothing to
    // push out and success is returned at once.
    IoResult<Unit> flush() { return io::ok(); }
    const sys::fd::unix_::FileDesc& as_inner() const { return fd_; }
    sys::fd::unix_::FileDesc into_inner() { return std::move(fd_); }

private:
    sys::fd::unix_::FileDesc fd_;
};

// One class serves both stdout and stderr. ChildStdout and ChildStderr are aliases of the same
// type, so overloads and template specialisations cannot tell them apart.
class ChildOutput {
public:
    explicit ChildOutput(sys::fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    static ChildOutput from_inner(sys::fd::unix_::FileDesc fd) { return ChildOutput(std::move(fd)); }
    static ChildOutput from_raw_fd(i32 fd) { return ChildOutput(sys::fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    os::fd::owned::BorrowedFd as_fd() const { return os::fd::owned::BorrowedFd::borrow_raw(fd_.as_raw_fd()); }
    IoResult<usize> read(BytesMut b) { return fd_.read(b); }
    IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs) { return fd_.read_vectored(bufs); }
    IoResult<usize> read_to_end(vec::Vec<u8>* v) { return fd_.read_to_end(v); }
    const sys::fd::unix_::FileDesc& as_inner() const { return fd_; }
    sys::fd::unix_::FileDesc into_inner() { return std::move(fd_); }

private:
    sys::fd::unix_::FileDesc fd_;
};
using ChildStdout = ChildOutput;
using ChildStderr = ChildOutput;

// A spawned child: the process handle plus whichever pipe ends the parent holds. wait and
// wait_with_output close stdin themselves, while try_wait and kill leave the streams alone.
class Child : public os::unix_::process::ChildExt<Child>, public os::linux_::process::ChildExt<Child> {
public:
    Child(sysc::Command::Spawned s) : handle_(s.pid, s.pidfd) {
        // handle_ took the pidfd in the initialiser list, so the copy in s is reset to -1 to leave
        // one holder of that number.
        s.pidfd = -1;
        // Only a stream that was piped arrives with a parent end, which is moved into the matching
        // field; the other fields stay None.
        if (s.pipes.stdin_.is_some()) stdin_ = Option<ChildStdin>(ChildStdin(std::move(s.pipes.stdin_.value())));
        if (s.pipes.stdout_.is_some()) stdout_ = Option<ChildStdout>(ChildStdout(std::move(s.pipes.stdout_.value())));
        if (s.pipes.stderr_.is_some()) stderr_ = Option<ChildStderr>(ChildStderr(std::move(s.pipes.stderr_.value())));
    }
    u32 id() const { return static_cast<u32>(handle_.id()); }
    sys::process::unix_::unix_::Process& as_inner_mut() { return handle_; }
    const sys::process::unix_::unix_::Process& as_inner() const { return handle_; }

    // Closes stdin first, so that a child reading it sees end of file.
    IoResult<ExitStatus> wait() {
        stdin_ = None;
        // Piped stdout and stderr are not drained here. A child that fills a pipe blocks in its
        // write and this wait cannot finish, so read the streams first or call wait_with_output.
        IoResult<ExitStatus::Inner> s = handle_.wait();
        if (s.is_err()) return IoResult<ExitStatus>::err(std::move(s.error()));
        return IoResult<ExitStatus>::ok(ExitStatus(s.value()));
    }
    // Three outcomes: an error, ok(None) while there is no status yet, and ok with the status.
    // Unlike wait, this leaves stdin_ open, so a child that reads to end of file can stay running
    // however often it is polled.
    IoResult<Option<ExitStatus>> try_wait() {
        IoResult<Option<ExitStatus::Inner>> s = handle_.try_wait();
        if (s.is_err()) return IoResult<Option<ExitStatus>>::err(std::move(s.error()));
        if (s.value().is_none()) return IoResult<Option<ExitStatus>>::ok(None);
        return IoResult<Option<ExitStatus>>::ok(Option<ExitStatus>(ExitStatus(s.value().value())));
    }
    IoResult<Unit> kill() { return handle_.kill(); }
    // Closes stdin, collects what is piped of stdout and stderr, waits. A
    // read error panics (the unwrap of the read).
    IoResult<Output> wait_with_output() {
        stdin_ = None;
        vec::Vec<u8> out, err;
        // With both streams piped, the two descriptors go to a single call. Reading stdout to its
        // end first could hang: the child may block on a full stderr pipe and so never close
        // stdout. With just one pipe a plain read to the end is enough.
        if (stdout_.is_some() && stderr_.is_some()) {
            sys::fd::unix_::FileDesc o = stdout_.value().into_inner();
            sys::fd::unix_::FileDesc e = stderr_.value().into_inner();
            IoResult<Unit> r = sysc::read_output(std::move(o), &out, std::move(e), &err);
            (void)r.value();
        } else if (stdout_.is_some()) {
            IoResult<usize> n = stdout_.value().read_to_end(&out);
            (void)n.value();
        } else if (stderr_.is_some()) {
            IoResult<usize> n = stderr_.value().read_to_end(&err);
            (void)n.value();
        }
        // The ends are dropped before waiting. After the two-stream branch the options are still
        // Some but hold moved-from descriptors, so clearing them also stops later use of those.
        stdout_ = None;
        stderr_ = None;
        IoResult<ExitStatus> st = wait();
        if (st.is_err()) return IoResult<Output>::err(std::move(st.error()));
        return IoResult<Output>::ok(Output{st.value(), std::move(out), std::move(err)});
    }

    // Public so that a caller can move an end out, for example to feed another command through
    // Stdio::from. Set the field to None when doing so: the methods above test is_some, not
    // whether the descriptor is still there.
    Option<ChildStdin> stdin_;
    Option<ChildStdout> stdout_;
    Option<ChildStderr> stderr_;

private:
    sys::process::unix_::unix_::Process handle_;
};

// Setters edit inner_ in place and return a reference to this object, so calls can be chained or
// spread over statements. A chain that starts from a temporary must finish with spawn, status or
// output in the same full expression, because the reference dies with it.
class Command : public os::unix_::process::CommandExt<Command>, public os::linux_::process::CommandExt<Command> {
public:
    explicit Command(OsStr program) : inner_(program) {}
    explicit Command(Str program) : inner_(OsStr(program)) {}
    template <usize N> explicit Command(const char (&program)[N]) : Command(Str(program)) {}

    Command& arg(OsStr a) {
        inner_.arg(a);
        return *this;
    }
    Command& arg(Str a) { return arg(OsStr(a)); }
    template <usize N> Command& arg(const char (&a)[N]) { return arg(Str(a)); }
    // The comma fold calls arg from left to right, so args(a, b, c) adds the same arguments in the
    // same order as arg(a).arg(b).arg(c). An empty pack adds nothing.
    template <typename... A> Command& args(A... a) {
        (arg(a), ...);
        return *this;
    }
    // env, env_remove and env_clear each act on inner_ immediately, so the changes are recorded in
    // call order.
    Command& env(OsStr key, OsStr value) {
        inner_.env_mut().set(key, value);
        return *this;
    }
    Command& env(Str key, Str value) { return env(OsStr(key), OsStr(value)); }
    template <usize N, usize M> Command& env(const char (&key)[N], const char (&value)[M]) {
        return env(Str(key), Str(value));
    }
    Command& env_remove(OsStr key) {
        inner_.env_mut().remove(key);
        return *this;
    }
    Command& env_remove(Str key) { return env_remove(OsStr(key)); }
    template <usize N> Command& env_remove(const char (&key)[N]) { return env_remove(Str(key)); }
    Command& env_clear() {
        inner_.env_mut_clear();
        return *this;
    }
    Command& current_dir(OsStr dir) {
        inner_.cwd(dir);
        return *this;
    }
    Command& current_dir(Str dir) { return current_dir(OsStr(dir)); }
    template <usize N> Command& current_dir(const char (&dir)[N]) { return current_dir(Str(dir)); }
    // The trailing underscore matters: stdin, stdout and stderr are macros in the C library's
    // stdio header, so the plain names could be rewritten by the preprocessor.
    Command& stdin_(Stdio s) {
        inner_.stdin_(s.into_inner());
        return *this;
    }
    Command& stdout_(Stdio s) {
        inner_.stdout_(s.into_inner());
        return *this;
    }
    Command& stderr_(Stdio s) {
        inner_.stderr_(s.into_inner());
        return *this;
    }

    OsStr get_program() const { return inner_.get_program(); }
    sysc::CStringArray::CStringIter get_args() const { return inner_.get_args(); }
    Option<OsStr> get_current_dir() const { return inner_.get_current_dir(); }
    sysc::CommandEnvs get_envs() const { return inner_.get_envs(); }
    sysc::Command& as_inner_mut() { return inner_; }
    const sysc::Command& as_inner() const { return inner_; }

    // Streams not chosen are inherited.
    IoResult<Child> spawn() { return spawn_with(sysc::Stdio::inherit(), true); }

    // Inherited streams; the child's stdin pipe (if one was asked for) is
    // closed before waiting.
    IoResult<ExitStatus> status() {
        IoResult<Child> c = spawn_with(sysc::Stdio::inherit(), true);
        if (c.is_err()) return IoResult<ExitStatus>::err(std::move(c.error()));
        // If the caller chose a pipe for stdout or stderr, nobody reads it here, and a child that
        // fills it blocks this wait. Use output or spawn for piped streams.
        return c.value().wait();
    }

    // All streams not chosen are pipes (stdin: /dev/null); both outputs
    // are collected.
    IoResult<Output> output() {
        // The pipe default covers stdout and stderr; passing false is what gives an unchosen stdin
        // /dev/null instead. A stream explicitly set to inherit has no parent end, so its buffer
        // in the Output stays empty.
        IoResult<Child> c = spawn_with(sysc::Stdio::make_pipe(), false);
        if (c.is_err()) return IoResult<Output>::err(std::move(c.error()));
        return c.value().wait_with_output();
    }

private:
    // Shared path of spawn, status and output, which differ in the default and the stdin flag.
    // dflt is passed by address and lives until this function returns. s is turned into a Child
    // only after success; on failure the error is moved out and no Child exists.
    IoResult<Child> spawn_with(sysc::Stdio dflt, bool needs_stdin) {
        sysc::Command::Spawned s;
        IoResult<Unit> r = inner_.spawn(&dflt, needs_stdin, &s);
        if (r.is_err()) return IoResult<Child>::err(std::move(r.error()));
        return IoResult<Child>::ok(Child(std::move(s)));
    }
    sysc::Command inner_;
};

}  // namespace zel::process

namespace zel::fmt {
// Child { pid: N, stdin: Some(ChildStdin { fd: N }), stdout: None, .. }:
// the streams the parent still holds.
template <> struct Debug<process::ChildStdin> {
    static Result fmt(const process::ChildStdin& s, Formatter& f) {
        return f.debug_struct_field1_finish("ChildStdin", "fd", debug_value(s.as_raw_fd()));
    }
};
// Both output streams print under the name ChildOutput; within a Child, the field name tells them
// apart.
template <> struct Debug<process::ChildOutput> {
    static Result fmt(const process::ChildOutput& s, Formatter& f) {
        return f.debug_struct_field1_finish("ChildOutput", "fd", debug_value(s.as_raw_fd()));
    }
};
template <> struct Debug<process::Child> {
    // Shows the current state of the fields. With all three streams piped, each prints as Some
    // after spawn; after wait, stdin prints None while stdout and stderr still print Some, since
    // wait clears stdin_ alone.
    static Result fmt(const process::Child& c, Formatter& f) {
        return f.debug_struct_field4_finish("Child", "pid", debug_value(c.id()), "stdin", debug_value(c.stdin_),
                                            "stdout", debug_value(c.stdout_), "stderr", debug_value(c.stderr_));
    }
};
template <> struct Debug<process::Command> {
    static Result fmt(const process::Command& c, Formatter& f) {
        return sys::process::unix_::common::debug_command(&c.as_inner(), &f);
    }
};
}  // namespace zel::fmt
