// The process environment for programs: arguments, variables, the current,
// home and temporary directories, the running executable, and search-path
// lists. Everything returned is a copy: later changes to the environment or
// to the saved arguments do not reach an iterator already made.
#pragma once

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/string/from_utf.hpp"
#include "zel/system/sys/env/unix.hpp"
#include "zel/system/sys/paths/unix.hpp"

namespace zel::env {

using ffi::os_str::OsStr;
using ffi::os_str::OsString;

// The command-line arguments as OS strings, from the vector saved when the
// library was loaded (or by the runtime entry), the program's name first.
// A null entry before the saved count ends the list there.
class ArgsOs {
public:
    ArgsOs() = default;
    explicit ArgsOs(vec::Vec<OsString> items) : items_(std::move(items)), back_(items_.len()) {}

    Option<OsString> next() {
        if (front_ == back_) return None;
        return Option<OsString>(std::move(items_[front_++]));
    }
    Option<OsString> next_back() {
        if (front_ == back_) return None;
        return Option<OsString>(std::move(items_[--back_]));
    }
    // Exact: the arguments not yet taken.
    usize len() const { return back_ - front_; }
    Slice<const OsString> remaining() const { return Slice<const OsString>(items_.data() + front_, len()); }

private:
    vec::Vec<OsString> items_;
    usize front_ = 0;
    usize back_ = 0;
};

ZEL_API ArgsOs args_os() ZEL_LINK("_ZN3zel3env7args_osE");

namespace env_detail {
// The text of an item, or the failed-unwrap panic at the caller with the
// OS string's Debug form.
inline string::String to_string(OsString s, const std::source_location& at) {
    Result<string::String, OsString> r = s.into_string();
    if (r.is_err()) result::unwrap_failed_at(r.error_unchecked(), at);
    return std::move(r.value_unchecked());
}
}  // namespace env_detail

// The arguments as text; an argument that is not UTF-8 panics when taken,
// with "called `Result::unwrap()` on an `Err` value: " and its Debug form.
class Args {
public:
    explicit Args(ArgsOs inner) : inner_(std::move(inner)) {}

    Option<string::String> next(const std::source_location& at = std::source_location::current()) {
        Option<OsString> a = inner_.next();
        if (a.is_none()) return None;
        return Option<string::String>(env_detail::to_string(a.take(), at));
    }
    Option<string::String> next_back(const std::source_location& at = std::source_location::current()) {
        Option<OsString> a = inner_.next_back();
        if (a.is_none()) return None;
        return Option<string::String>(env_detail::to_string(a.take(), at));
    }
    usize len() const { return inner_.len(); }
    const ArgsOs& inner() const { return inner_; }

private:
    ArgsOs inner_;
};

inline Args args() { return Args(args_os()); }

// A snapshot of every variable, as OS strings.
class VarsOs {
public:
    explicit VarsOs(sys::env::common::Env inner) : inner_(std::move(inner)) {}
    Option<sys::env::common::EnvPair> next() { return inner_.next(); }
    usize len() const { return inner_.len(); }
    const sys::env::common::Env& inner() const { return inner_; }

private:
    sys::env::common::Env inner_;
};

inline VarsOs vars_os() { return VarsOs(sys::env::unix_::env()); }

struct TextPair {
    string::String key;
    string::String value;
};

// The snapshot as text; a key or value that is not UTF-8 panics as Args does.
class Vars {
public:
    explicit Vars(VarsOs inner) : inner_(std::move(inner)) {}
    Option<TextPair> next(const std::source_location& at = std::source_location::current()) {
        Option<sys::env::common::EnvPair> p = inner_.next();
        if (p.is_none()) return None;
        sys::env::common::EnvPair kv = p.take();
        string::String k = env_detail::to_string(std::move(kv.key), at);
        return Option<TextPair>(TextPair{std::move(k), env_detail::to_string(std::move(kv.value), at)});
    }
    usize len() const { return inner_.len(); }
    const VarsOs& inner() const { return inner_; }

private:
    VarsOs inner_;
};

inline Vars vars() { return Vars(vars_os()); }

// One variable; none when it is not set (or the key holds a NUL).
inline Option<OsString> var_os(OsStr key) { return sys::env::unix_::getenv(key.as_bytes()); }

// Why var gave no text: the variable is not set, or its value (kept here,
// intact) is not UTF-8.
class VarError {
public:
    enum class Kind : u8 { NotPresent, NotUnicode };

    static VarError not_present() { return VarError(Kind::NotPresent, {}); }
    static VarError not_unicode(OsString value) { return VarError(Kind::NotUnicode, std::move(value)); }

    Kind kind() const { return kind_; }
    // The value that was not UTF-8 (empty for NotPresent).
    OsStr value() const { return value_.as_os_str(); }
    OsString into_value() { return std::move(value_); }

private:
    VarError(Kind k, OsString v) : kind_(k), value_(std::move(v)) {}
    Kind kind_;
    OsString value_;
};

// "environment variable not found", or "environment variable was not valid
// unicode: " and the value's Debug form.
ZEL_API fmt::Result display_var_error(const VarError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3env66_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..env..VarError$GT$3fmtE");

// One variable as text.
inline Result<string::String, VarError> var(OsStr key) {
    using R = Result<string::String, VarError>;
    Option<OsString> v = var_os(key);
    if (v.is_none()) return R::err(VarError::not_present());
    Result<string::String, OsString> text = v.take().into_string();
    if (text.is_err()) return R::err(VarError::not_unicode(std::move(text.error_unchecked())));
    return R::ok(std::move(text.value_unchecked()));
}

// Sets or removes a variable. A NUL in the key or the value is the error
// "file name contained an unexpected NUL byte" (the one C-string
// conversion error) with nothing changed; an empty key or
// one holding '=' is the C library's EINVAL.
inline zel::io::IoResult<Unit> set_var(OsStr key, OsStr value) {
    return sys::env::unix_::setenv(key.as_bytes(), value.as_bytes());
}
inline zel::io::IoResult<Unit> remove_var(OsStr key) { return sys::env::unix_::unsetenv(key.as_bytes()); }

ZEL_API zel::io::IoResult<path::PathBuf> current_dir() ZEL_LINK("_ZN3zel3env11current_dirE");
inline zel::io::IoResult<Unit> set_current_dir(path::Path p) { return sys::paths::unix_::chdir(p); }
ZEL_API Option<path::PathBuf> home_dir() ZEL_LINK("_ZN3zel3env8home_dirE");
ZEL_API path::PathBuf temp_dir() ZEL_LINK("_ZN3zel3env8temp_dirE");
ZEL_API zel::io::IoResult<path::PathBuf> current_exe() ZEL_LINK("_ZN3zel3env11current_exeE");

// The segments of a ':'-separated list, empty ones included.
using sys::paths::unix_::SplitPaths;
inline SplitPaths split_paths(OsStr list) { return SplitPaths(list.as_bytes()); }

// A segment held ':', so the joined list could not be split back.
struct JoinPathsError {
    sys::paths::unix_::JoinPathsError inner;
};

// The segments (paths, OS strings, text) joined with ':'.
template <typename It> Result<OsString, JoinPathsError> join_paths(It first, It last) {
    using R = Result<OsString, JoinPathsError>;
    Result<OsString, sys::paths::unix_::JoinPathsError> r = sys::paths::unix_::join_paths(first, last);
    if (r.is_err()) return R::err(JoinPathsError{r.error_unchecked()});
    return R::ok(std::move(r.value_unchecked()));
}
template <typename T> Result<OsString, JoinPathsError> join_paths(std::initializer_list<T> l) {
    return join_paths(l.begin(), l.end());
}

namespace env_detail {
// The items of an iterator not yet taken, as a list.
template <typename T> struct Remaining {
    Slice<const T> items;
};
// An environment pair as the tuple (key, value).
struct PairDebug {
    explicit PairDebug(const sys::env::common::EnvPair* pair) : p(pair) {}
    const sys::env::common::EnvPair* p;
};
}  // namespace env_detail

}  // namespace zel::env

namespace zel::fmt {
template <> struct Display<env::VarError> {
    static constexpr auto fn = &env::display_var_error;
};
template <> struct Debug<env::VarError> {
    static Result fmt(const env::VarError& e, Formatter& f) {
        if (e.kind() == env::VarError::Kind::NotPresent) return f.write_str("NotPresent");
        env::OsStr v = e.value();
        return f.debug_tuple_field1_finish("NotUnicode", debug_value(v));
    }
};
template <> struct Display<env::JoinPathsError> {
    static Result fmt(const env::JoinPathsError& e, Formatter& f) {
        return sys::paths::unix_::display_join_paths_error(&e.inner, &f);
    }
};
template <> struct Debug<env::JoinPathsError> {
    static Result fmt(const env::JoinPathsError& e, Formatter& f) {
        return f.debug_struct_field1_finish("JoinPathsError", "inner", debug_value(e.inner));
    }
};
template <> struct Debug<env::env_detail::PairDebug> {
    static Result fmt(const env::env_detail::PairDebug& d, Formatter& f) {
        builders::DebugTuple t = f.debug_tuple("");
        t.field(debug_value(d.p->key));
        t.field(debug_value(d.p->value));
        return t.finish();
    }
};
template <> struct Debug<env::env_detail::Remaining<env::OsString>> {
    static Result fmt(const env::env_detail::Remaining<env::OsString>& r, Formatter& f) {
        builders::DebugList l = f.debug_list();
        for (usize i = 0; i < r.items.len; ++i) l.entry(debug_value(r.items[i]));
        return l.finish();
    }
};
template <> struct Debug<env::env_detail::Remaining<sys::env::common::EnvPair>> {
    static Result fmt(const env::env_detail::Remaining<sys::env::common::EnvPair>& r, Formatter& f) {
        builders::DebugList l = f.debug_list();
        for (usize i = 0; i < r.items.len; ++i) {
            env::env_detail::PairDebug p(&r.items[i]);
            l.entry(debug_value(p));
        }
        return l.finish();
    }
};
template <> struct Debug<env::ArgsOs> {
    static Result fmt(const env::ArgsOs& a, Formatter& f) {
        env::env_detail::Remaining<env::OsString> r{a.remaining()};
        return f.debug_struct_field1_finish("ArgsOs", "inner", debug_value(r));
    }
};
template <> struct Debug<env::Args> {
    static Result fmt(const env::Args& a, Formatter& f) {
        return f.debug_struct_field1_finish("Args", "inner", debug_value(a.inner()));
    }
};
template <> struct Debug<env::VarsOs> {
    static Result fmt(const env::VarsOs& v, Formatter& f) {
        env::env_detail::Remaining<sys::env::common::EnvPair> r{v.inner().remaining()};
        return f.debug_struct_field1_finish("VarsOs", "inner", debug_value(r));
    }
};
template <> struct Debug<env::Vars> {
    static Result fmt(const env::Vars& v, Formatter& f) {
        return f.debug_struct_field1_finish("Vars", "inner", debug_value(v.inner()));
    }
};
template <> struct Debug<env::SplitPaths> {
    static Result fmt(const env::SplitPaths&, Formatter& f) {
        return f.debug_struct("SplitPaths").finish_non_exhaustive();
    }
};
}  // namespace zel::fmt
