// The description of a child in the form the operating system takes:
// NUL-terminated strings, null-terminated pointer arrays, the environment
// changes as an ordered map, and the standard-stream requests. A string
// that holds a NUL is stored as a placeholder and remembered, so that the
// error comes when spawning, before any process exists.
#pragma once

#include <atomic>

#include "zel/alloc_layer/collections/btree/map/map.hpp"
#include "zel/alloc_layer/ffi/c_str.hpp"
#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/fd/unix.hpp"

namespace zel::sys::process::unix_::common {

using ffi::c_str::CStr;
using ffi::c_str::CString;
using ffi::os_str::OsStr;
using ffi::os_str::OsString;
using fd::unix_::FileDesc;

// How the program was named: decides whether PATH is searched.
enum class ProgramForm : u8 { BareName = 0, RelativePath = 1, AbsolutePath = 2 };

inline ProgramForm program_form(Bytes p) {
    if (p.len != 0 && p[0] == '/') return ProgramForm::AbsolutePath;
    for (usize i = 0; i < p.len; ++i)
        if (p[i] == '/') return ProgramForm::RelativePath;
    return ProgramForm::BareName;
}

// The bytes as a C string; one holding a NUL becomes "<string-with-nul>"
// and sets *nul_seen.
inline CString os2c(Bytes s, bool* nul_seen) {
    Result<CString, ffi::c_str::NulError> c = CString::new_(s);
    if (c.is_ok()) return std::move(c.value());
    *nul_seen = true;
    return std::move(CString::new_(Str("<string-with-nul>")).value());
}

// Owned C strings behind an array of their pointers that always ends in a
// null pointer, so that it can be handed over as argv or envp.
class CStringArray {
public:
    CStringArray() { ptrs_.push(nullptr); }
    static CStringArray with_capacity(usize n) {
        CStringArray a;
        a.ptrs_.reserve(n + 1);
        return a;
    }
    CStringArray(CStringArray&&) = default;
    CStringArray& operator=(CStringArray&& o) {
        if (this != &o) {
            free_all();
            ptrs_ = std::move(o.ptrs_);
            o.ptrs_.push(nullptr);
        }
        return *this;
    }
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    ~CStringArray() { free_all(); }

    // The new string takes the place of the final null, and a new null
    // follows it.
    void push(CString s) {
        ptrs_[ptrs_.len() - 1] = s.into_raw();
        ptrs_.push(nullptr);
    }
    // Replaces entry 0 (which must exist), freeing the old string.
    void set_arg_0(CString s) {
        char* old = ptrs_[0];
        ptrs_[0] = s.into_raw();
        CString dropped = CString::from_raw(old);
        (void)dropped;
    }
    // The strings, without the final null.
    usize len() const { return ptrs_.len() - 1; }
    CStr get(usize i) const { return CStr::from_ptr(ptrs_[i]); }
    char* const* as_ptr() const { return ptrs_.data(); }

    // Walks the strings, not the final null.
    class CStringIter {
    public:
        CStringIter(const CStringArray* a, usize from) : a_(a), i_(from) {}
        Option<CStr> next() {
            if (i_ >= a_->len()) return None;
            return Option<CStr>(a_->get(i_++));
        }
        usize len() const { return a_->len() - i_; }

    private:
        const CStringArray* a_;
        usize i_;
    };
    CStringIter iter() const { return CStringIter(this, 0); }

private:
    void free_all() {
        for (usize i = 0; i + 1 < ptrs_.len(); ++i) {
            CString dropped = CString::from_raw(ptrs_[i]);
            (void)dropped;
        }
        ptrs_.clear();
    }
    vec::Vec<char*> ptrs_;
};

ZEL_API fmt::Result debug_c_string_array(const CStringArray* a, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys7process4unix6common91_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..process..unix..common..CStringArray$GT$3fmtE");

// The changes to the environment a child gets: whether it starts empty,
// and per name either a value (set) or nothing (removed).
class CommandEnv {
public:
    using Map = collections::btree::map::BTreeMap<OsString, Option<OsString>>;

    void set(OsStr key, OsStr value) {
        maybe_saw_path(key);
        vars_.insert(OsString::from(key), Option<OsString>(OsString::from(value)));
    }
    void remove(OsStr key) {
        maybe_saw_path(key);
        if (clear_) {
            OsString k = OsString::from(key);
            vars_.remove(k);
        } else {
            vars_.insert(OsString::from(key), None);
        }
    }
    void clear() {
        clear_ = true;
        vars_ = Map();
    }
    bool does_clear() const { return clear_; }
    bool have_changed_path() const { return path_changed_ || clear_; }
    bool path_changed() const { return path_changed_; }
    bool is_unchanged() const { return !clear_ && vars_.len() == 0; }
    const Map& vars() const { return vars_; }

    // The full environment the child gets: the process's (unless cleared)
    // with the changes applied in key order. Exported: it reads the
    // environment through its lock.
    ZEL_API void capture(Map* out) const ZEL_LINK("_ZN3zel3sys7process4unix6common10CommandEnv7captureE");
    // capture() only when something changed; none means "inherit".
    bool capture_if_changed(Map* out) const {
        if (is_unchanged()) return false;
        capture(out);
        return true;
    }

private:
    void maybe_saw_path(OsStr key) {
        Bytes k = key.as_bytes();
        if (!path_changed_ && k.len == 4 && k[0] == 'P' && k[1] == 'A' && k[2] == 'T' && k[3] == 'H')
            path_changed_ = true;
    }
    bool clear_ = false;
    bool path_changed_ = false;
    Map vars_;
};

// The changes, in key order: a name with its value, or with none for a
// removal.
class CommandEnvs {
public:
    using It = collections::btree::map::Iter<OsString, Option<OsString>>;
    struct Item {
        OsStr key;
        Option<OsStr> value;
    };
    explicit CommandEnvs(const CommandEnv::Map& m) : it_(m.iter()) {}
    Option<Item> next() {
        auto p = it_.next();
        if (p.is_none()) return None;
        const Option<OsString>& v = *p.value().second;
        return Option<Item>(Item{p.value().first->as_os_str(),
                                 v.is_some() ? Option<OsStr>(v.value().as_os_str()) : Option<OsStr>(None)});
    }
    usize len() const { return it_.len(); }

private:
    It it_;
};

struct ChildStdioPair;

// What the caller asks for one standard stream of the child.
class Stdio {
public:
    enum class Kind : u8 { Inherit, Null, MakePipe, Fd, StaticFd };
    static Stdio inherit() { return Stdio(Kind::Inherit, -1); }
    static Stdio null() { return Stdio(Kind::Null, -1); }
    static Stdio make_pipe() { return Stdio(Kind::MakePipe, -1); }
    // Owns the descriptor from here on.
    static Stdio fd(FileDesc d) { return Stdio(Kind::Fd, d.into_raw_fd()); }
    // A descriptor that stays open for the whole process; never closed.
    static Stdio static_fd(i32 fd) { return Stdio(Kind::StaticFd, fd); }

    Stdio(Stdio&& o) : kind_(o.kind_), fd_(o.fd_) { o.kind_ = Kind::Inherit; o.fd_ = -1; }
    Stdio& operator=(Stdio&& o) {
        if (this != &o) {
            drop();
            kind_ = o.kind_;
            fd_ = o.fd_;
            o.kind_ = Kind::Inherit;
            o.fd_ = -1;
        }
        return *this;
    }
    Stdio(const Stdio&) = delete;
    Stdio& operator=(const Stdio&) = delete;
    ~Stdio() { drop(); }

    // The child's entry and the parent's end; readable is true for stdin.
    ZEL_API zel::io::RawIoResult<Unit> to_child_stdio(bool readable, ChildStdioPair* out) const
        ZEL_LINK("_ZN3zel3sys7process4unix6common5Stdio14to_child_stdioE");

    Kind kind() const { return kind_; }
    i32 raw_fd() const { return fd_; }
    Str debug_name() const {
        switch (kind_) {
        case Kind::Inherit: return "Inherit";
        case Kind::Null: return "Null";
        case Kind::MakePipe: return "MakePipe";
        case Kind::Fd: return "Fd";
        case Kind::StaticFd: return "StaticFd";
        }
        return "Inherit";
    }

private:
    Stdio(Kind k, i32 fd) : kind_(k), fd_(fd) {}
    void drop() {
        if (kind_ == Kind::Fd && fd_ >= 0) {
            FileDesc d = FileDesc::from_raw_fd(fd_);
            (void)d;
        }
        fd_ = -1;
    }
    Kind kind_;
    i32 fd_;
};

// What the child does with one standard stream: nothing, install a
// descriptor someone else owns, or install (and later close) its own.
struct ChildStdio {
    enum class Kind : u8 { InheritFd, BorrowFd, OwnFd };
    Kind kind = Kind::InheritFd;
    i32 borrowed = -1;
    Option<FileDesc> owned;

    i32 fd() const {
        if (kind == Kind::OwnFd) return owned.value().as_raw_fd();
        return kind == Kind::BorrowFd ? borrowed : -1;
    }
};

struct ChildPipes {
    ChildStdio stdin_;
    ChildStdio stdout_;
    ChildStdio stderr_;
};

// The parent's ends: it writes the child's stdin, reads its stdout and
// stderr.
struct StdioPipes {
    Option<FileDesc> stdin_;
    Option<FileDesc> stdout_;
    Option<FileDesc> stderr_;
};

// (child entry, parent end): readable is true for stdin.
struct ChildStdioPair {
    ChildStdio child;
    Option<FileDesc> parent;
};

// A pre-exec callback: runs in the child between fork and exec.
struct PreExec {
    zel::io::RawIoResult<Unit> (*call)(void* state);
    void (*drop)(void* state);
    void* state;
};

class Command {
public:
    explicit Command(OsStr program) {
        form_ = program_form(program.as_bytes());
        program_ = os2c(program.as_bytes(), &nul_seen_);
        argv_.push(os2c(program.as_bytes(), &nul_seen_));
    }
    Command(Command&&) = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    ~Command() {
        for (usize i = 0; i < closures_.len(); ++i)
            if (closures_[i].drop) closures_[i].drop(closures_[i].state);
    }

    void set_arg_0(OsStr arg) { argv_.set_arg_0(os2c(arg.as_bytes(), &nul_seen_)); }
    void arg(OsStr arg) { argv_.push(os2c(arg.as_bytes(), &nul_seen_)); }
    void cwd(OsStr dir) { cwd_ = Option<CString>(os2c(dir.as_bytes(), &nul_seen_)); }
    // The child starts in "/" of the new root unless a directory was given.
    void chroot(OsStr dir) {
        chroot_ = Option<CString>(os2c(dir.as_bytes(), &nul_seen_));
        if (cwd_.is_none()) cwd(OsStr(Str("/")));
    }
    void uid(u32 id) { uid_ = Option<u32>(id); }
    void gid(u32 id) { gid_ = Option<u32>(id); }
    // A copy of the list; an empty list still counts as set.
    void groups(Slice<const u32> g) { groups_ = Option<vec::Vec<u32>>(vec::Vec<u32>::from(g)); }
    void pgroup(i32 pg) { pgroup_ = Option<i32>(pg); }
    void setsid(bool on) { setsid_ = on; }
    void create_pidfd(bool on) { create_pidfd_ = on; }
    void pre_exec(PreExec cb) { closures_.push(cb); }
    void stdin_(Stdio s) { stdin_req_ = Option<Stdio>(std::move(s)); }
    void stdout_(Stdio s) { stdout_req_ = Option<Stdio>(std::move(s)); }
    void stderr_(Stdio s) { stderr_req_ = Option<Stdio>(std::move(s)); }
    void env_mut_clear() { env_.clear(); }
    CommandEnv& env_mut() { return env_; }

    // Accessors.
    const CString& get_program_cstr() const { return program_; }
    OsStr get_program() const { return OsStr(program_.as_bytes()); }
    ProgramForm get_program_form() const { return form_; }
    // The arguments after argument 0.
    CStringArray::CStringIter get_args() const { return CStringArray::CStringIter(&argv_, 1); }
    const CStringArray& get_argv() const { return argv_; }
    Option<OsStr> get_current_dir() const {
        if (cwd_.is_none()) return None;
        return Option<OsStr>(OsStr(cwd_.value().as_bytes()));
    }
    const Option<CString>& get_cwd() const { return cwd_; }
    const Option<CString>& get_chroot() const { return chroot_; }
    Option<u32> get_uid() const { return uid_; }
    Option<u32> get_gid() const { return gid_; }
    const Option<vec::Vec<u32>>& get_groups() const { return groups_; }
    Option<i32> get_pgroup() const { return pgroup_; }
    bool get_setsid() const { return setsid_; }
    bool get_create_pidfd() const { return create_pidfd_; }
    const vec::Vec<PreExec>& get_closures() const { return closures_; }
    const Option<Stdio>& get_stdin() const { return stdin_req_; }
    const Option<Stdio>& get_stdout() const { return stdout_req_; }
    const Option<Stdio>& get_stderr() const { return stderr_req_; }
    const CommandEnv& get_env() const { return env_; }
    CommandEnvs get_envs() const { return CommandEnvs(env_.vars()); }
    // The environment the child would get.
    CommandEnv::Map get_resolved_envs() const {
        CommandEnv::Map m;
        env_.capture(&m);
        return m;
    }
    bool saw_nul() const { return nul_seen_; }

    // The child's environment as "key=value" strings; false (and *out
    // untouched) when the environment is unchanged and is inherited. A NUL
    // in an entry gives the placeholder and sets the NUL flag.
    ZEL_API bool capture_env(CStringArray* out) ZEL_LINK("_ZN3zel3sys7process4unix6common7Command11capture_envE");

    // Converts stdin, stdout, stderr in that order; on an error every
    // descriptor made so far is closed. A default of Fd is consumed.
    struct SetupIo {
        StdioPipes ours;
        ChildPipes theirs;
    };
    ZEL_API zel::io::RawIoResult<Unit> setup_io(Stdio* default_, bool needs_stdin, SetupIo* out) const
        ZEL_LINK("_ZN3zel3sys7process4unix6common7Command8setup_ioE");

    // A started child: its pid, its process descriptor (-1: none) and the
    // parent's pipe ends.
    struct Spawned {
        i32 pid = -1;
        i32 pidfd = -1;
        StdioPipes pipes;
    };
    // Starts the child: posix_spawnp when the description allows it, else
    // fork and exec with the exec failure reported over a socket pair.
    ZEL_API zel::io::RawIoResult<Unit> spawn(Stdio* default_, bool needs_stdin, Spawned* out)
        ZEL_LINK("_ZN3zel3sys7process4unix6common7Command5spawnE");
    // The child's side: installs the streams, applies the settings, runs
    // the pre-exec callbacks and execs; returns only the error.
    ZEL_API zel::io::RawError do_exec(ChildPipes* stdio, const CStringArray* envp)
        ZEL_LINK("_ZN3zel3sys7process4unix6common7Command7do_execE");
    // Replaces the current process (returns only the error).
    ZEL_API zel::io::RawError exec(Stdio* default_) ZEL_LINK("_ZN3zel3sys7process4unix6common7Command4execE");

private:
    CString program_ = CString::default_();
    CStringArray argv_;
    CommandEnv env_;
    Option<CString> cwd_;
    Option<u32> uid_;
    Option<u32> gid_;
    Option<vec::Vec<u32>> groups_;
    Option<i32> pgroup_;
    bool setsid_ = false;
    Option<CString> chroot_;
    vec::Vec<PreExec> closures_;
    Option<Stdio> stdin_req_;
    Option<Stdio> stdout_req_;
    Option<Stdio> stderr_req_;
    bool create_pidfd_ = false;
    bool nul_seen_ = false;
    ProgramForm form_ = ProgramForm::BareName;
};

// Whether pidfd_spawnp can give a process descriptor: 0 not probed yet,
// 1 it can, 2 only fork/exec can provide a descriptor, 3 no descriptors at
// all. Relaxed: racing probes store the same answer.
extern std::atomic<u8> PIDFD_SPAWN_SUPPORT;

// The exec-failure report's tag: "NOEX".
inline constexpr u8 CLOEXEC_FOOTER[4] = {'N', 'O', 'E', 'X'};

ZEL_API fmt::Result debug_command(const Command* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys7process4unix6common86_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..process..unix..common..Command$GT$3fmtE");

}  // namespace zel::sys::process::unix_::common

namespace zel::fmt {
template <> struct Debug<sys::process::unix_::common::CStringArray> {
    static constexpr auto fn = &sys::process::unix_::common::debug_c_string_array;
};
template <> struct Debug<sys::process::unix_::common::Command> {
    static constexpr auto fn = &sys::process::unix_::common::debug_command;
};
template <> struct Debug<sys::process::unix_::common::Stdio> {
    static Result fmt(const sys::process::unix_::common::Stdio& s, Formatter& f) {
        return f.write_str(s.debug_name());
    }
};
}  // namespace zel::fmt
