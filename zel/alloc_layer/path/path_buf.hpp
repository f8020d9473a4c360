// Owned paths: an OS string that grows by the path rules — joining with a
// separator, popping to the parent, replacing the file name or the
// extension, and the trailing separator. The editing operations are the
// library's (path_buf.cpp); the conveniences here are compiled into their
// users.
#pragma once

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/base/path/path.hpp"

namespace zel::path {

class PathBuf {
public:
    PathBuf() = default;
    PathBuf(PathBuf&&) = default;
    PathBuf& operator=(PathBuf&&) = default;

    static PathBuf new_() { return PathBuf(); }
    static PathBuf with_capacity(usize cap) { return from(ffi::os_str::OsString::with_capacity(cap)); }
    static PathBuf from(Path p) { return from(ffi::os_str::OsString::from(p.as_os_str())); }
    static PathBuf from(Str s) { return from(Path(s)); }
    static PathBuf from(ffi::os_str::OsString s) {
        PathBuf b;
        b.inner_ = std::move(s);
        return b;
    }
    static PathBuf from(string::String s) { return from(ffi::os_str::OsString::from(std::move(s))); }
    // Takes over the bytes.
    static PathBuf from_vec(vec::Vec<u8> v) { return from(ffi::os_str::OsString::from_vec(std::move(v))); }

    Path as_path() const { return Path(inner_.as_os_str()); }
    operator Path() const { return as_path(); }
    ffi::os_str::OsStr as_os_str() const { return inner_.as_os_str(); }
    path::Display display() const { return as_path().display(); }
    Bytes as_bytes() const { return inner_.as_bytes(); }
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    usize capacity() const { return inner_.capacity(); }
    ffi::os_str::OsString into_os_string() { return std::move(inner_); }
    vec::Vec<u8> into_vec() { return inner_.into_vec(); }
    // The text when the path is UTF-8, else the path back, intact.
    Result<string::String, PathBuf> into_string() {
        if (inner_.to_str().is_none()) return Result<string::String, PathBuf>::err(std::move(*this));
        Result<string::String, ffi::os_str::OsString> text = inner_.into_string();
        return Result<string::String, PathBuf>::ok(std::move(text.value_unchecked()));
    }

    // Appends p after a separator (added when the path is not empty and
    // does not end with one); an absolute p replaces the whole path. So
    // pushing "" onto "a" gives "a/".
    ZEL_API void _push(Path p) ZEL_LINK("_ZN3zel4path7PathBuf5_pushE");
    void push(Path p) { _push(p); }
    void push(Component c) { _push(c.as_path()); }
    // Cuts the path back to its parent; false (and nothing changed) when
    // it has none ("/" and "").
    ZEL_API bool pop() ZEL_LINK("_ZN3zel4path7PathBuf3popE");
    // Pops the file name if there is one, then pushes name.
    ZEL_API void _set_file_name(ffi::os_str::OsStr name) ZEL_LINK("_ZN3zel4path7PathBuf14_set_file_nameE");
    void set_file_name(ffi::os_str::OsStr name) { _set_file_name(name); }
    // Replaces the extension (an empty one removes it); false when there
    // is no file stem. Panics on an extension with a '/'.
    ZEL_API bool _set_extension(ffi::os_str::OsStr ext) ZEL_LINK("_ZN3zel4path7PathBuf14_set_extensionE");
    bool set_extension(ffi::os_str::OsStr ext) { return _set_extension(ext); }
    // Appends "." and ext to the file name; false when there is none.
    ZEL_API bool _add_extension(ffi::os_str::OsStr ext) ZEL_LINK("_ZN3zel4path7PathBuf14_add_extensionE");
    bool add_extension(ffi::os_str::OsStr ext) { return _add_extension(ext); }
    // A '/' at the end of a non-empty path that has none.
    ZEL_API void push_trailing_sep() ZEL_LINK("_ZN3zel4path7PathBuf17push_trailing_sepE");
    // Every '/' at the end, unless the path is all root ("/", "//").
    ZEL_API void pop_trailing_sep() ZEL_LINK("_ZN3zel4path7PathBuf16pop_trailing_sepE");
    ZEL_API void set_trailing_sep(bool trailing) ZEL_LINK("_ZN3zel4path7PathBuf16set_trailing_sepE");

    PathBuf join(Path p) const { return as_path()._join(p); }
    void clear() { inner_.clear(); }
    void reserve(usize additional) { inner_.reserve(additional); }

    // By components, as paths compare.
    bool operator==(const PathBuf& o) const { return as_path() == o.as_path(); }
    bool operator==(const Path& o) const { return as_path() == o; }
    std::strong_ordering operator<=>(const PathBuf& o) const { return as_path() <=> o.as_path(); }

    // The bytes, for the editing operations.
    vec::Vec<u8>& as_mut_vec() { return inner_.as_mut_vec(); }

private:
    ffi::os_str::OsString inner_;
};
static_assert(sizeof(PathBuf) == 24);

inline PathBuf Path::to_path_buf() const { return PathBuf::from(*this); }
inline PathBuf Path::join(Path p) const { return _join(p); }
inline PathBuf Path::with_file_name(OsStr name) const { return _with_file_name(name); }
inline PathBuf Path::with_extension(OsStr ext) const { return _with_extension(ext); }

}  // namespace zel::path

namespace zel::fmt {
// As the borrowed path.
template <> struct Debug<path::PathBuf> {
    static Result fmt(const path::PathBuf& p, Formatter& f) {
        path::Path v = p.as_path();
        return path::debug_path(&v, &f);
    }
};
}  // namespace zel::fmt
