// Borrowed paths: OS strings read as components separated by '/'. The
// component view is what comparison, prefixes and the parent use, so
// "a//b", "a/./b" and "a/b/" all name the components "a", "b". Everything
// here is lexical and allocation-free; building paths is PathBuf's
// (alloc_layer/path), and the three metadata queries are answered by the
// system layer.
#pragma once

#include <compare>

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"
#include "zel/base/ffi/os_str.hpp"

namespace zel::path {

using ffi::os_str::OsStr;

class Path;
class PathBuf;
struct NormalizeError;

// In this order, which is also how components of different kinds compare.
// Prefix exists for platforms with drive letters; it never appears here.
enum class ComponentKind : u8 { Prefix, RootDir, CurDir, ParentDir, Normal };

struct Component {
    ComponentKind kind;
    OsStr name;  // only for Normal: a non-empty name without '/', neither "." nor ".."

    static Component root_dir() { return Component{ComponentKind::RootDir, OsStr()}; }
    static Component cur_dir() { return Component{ComponentKind::CurDir, OsStr()}; }
    static Component parent_dir() { return Component{ComponentKind::ParentDir, OsStr()}; }
    static Component normal(OsStr n) { return Component{ComponentKind::Normal, n}; }

    // The text the component stands for: "/", ".", "..", or the name.
    OsStr as_os_str() const {
        switch (kind) {
            case ComponentKind::RootDir: return OsStr("/");
            case ComponentKind::CurDir: return OsStr(".");
            case ComponentKind::ParentDir: return OsStr("..");
            default: return name;
        }
    }
    Bytes bytes() const { return as_os_str().as_bytes(); }
    Path as_path() const;

    bool operator==(const Component& o) const {
        return kind == o.kind && (kind != ComponentKind::Normal || name == o.name);
    }
    std::strong_ordering operator<=>(const Component& o) const {
        if (kind != o.kind) return kind <=> o.kind;
        if (kind != ComponentKind::Normal) return std::strong_ordering::equal;
        return name <=> o.name;
    }
};
static_assert(sizeof(Component) == 24);

// Where each end of the iteration is. The front moves StartDir → Body →
// Done, the back Body → StartDir → Prefix → Done; they have met when
// front > back.
enum class State : u8 { Prefix = 0, StartDir = 1, Body = 2, Done = 3 };

// The components of a path, from both ends: the root first when the path
// begins with '/', or a "." that starts a relative path (as CurDir), then
// the names, ".." as ParentDir; empty parts (repeated or trailing
// separators) and "." elsewhere are skipped.
class Components {
public:
    explicit Components(Bytes p)
        : path_(p), has_physical_root_(p.len != 0 && p[0] == '/'), front_(State::StartDir), back_(State::Body) {}

    ZEL_API Option<Component> next()
        ZEL_LINK("_ZN3zel4path71_$LT$impl$u20$zel..iter..Iterator$u20$for$u20$zel..path..Components$GT$4nextE");
    ZEL_API Option<Component> next_back() ZEL_LINK(
        "_ZN3zel4path82_$LT$impl$u20$zel..iter..DoubleEndedIterator$u20$for$u20$zel..path..Components$GT$"
        "9next_backE");
    // What is left, without the empty and "." parts that the next step at
    // either end (while in the body) would skip.
    ZEL_API Path as_path() const ZEL_LINK("_ZN3zel4path10Components7as_pathE");

    // The remaining bytes as they are.
    Bytes remaining() const { return path_; }
    State front() const { return front_; }
    State back() const { return back_; }

private:
    friend struct ComponentsAccess;

    Bytes path_;
    bool has_physical_root_;
    State front_;
    State back_;
};
static_assert(sizeof(Components) == 24);

// The total order of paths: component by component (kinds by their order,
// names by their bytes), a path that ends first is smaller. Equal exactly
// when the component sequences are.
ZEL_API std::strong_ordering compare_components(Components left, Components right)
    ZEL_LINK("_ZN3zel4path18compare_componentsE");

// The components' texts.
class Iter {
public:
    explicit Iter(Components c) : inner_(c) {}
    Option<OsStr> next() {
        Option<Component> c = inner_.next();
        if (c.is_none()) return None;
        return c.value_unchecked().as_os_str();
    }
    Option<OsStr> next_back() {
        Option<Component> c = inner_.next_back();
        if (c.is_none()) return None;
        return c.value_unchecked().as_os_str();
    }
    Path as_path() const;
    const Components& components() const { return inner_; }

private:
    Components inner_;
};

// What strip_prefix answers when the path does not start with the base.
struct StripPrefixError {};

struct Display;

class Path {
public:
    constexpr Path() = default;
    explicit constexpr Path(Bytes b) : inner_(b) {}
    Path(OsStr s) : inner_(s) {}
    Path(Str s) : inner_(s) {}
    template <usize N> Path(const char (&lit)[N]) : inner_(Str(lit)) {}

    OsStr as_os_str() const { return inner_; }
    Bytes as_bytes() const { return inner_.as_bytes(); }
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    Option<Str> to_str() const { return inner_.to_str(); }
    bool is_absolute() const { return len() != 0 && as_bytes()[0] == '/'; }
    bool is_relative() const { return !is_absolute(); }
    bool has_root() const { return is_absolute(); }

    Components components() const { return Components(as_bytes()); }
    Iter iter() const { return Iter(components()); }

    // The path without its last component: "/a/b" → "/a", "/a" → "/",
    // "a" → "", "a/b/" → "a"; none for "/" and "".
    ZEL_API Option<Path> parent() const ZEL_LINK("_ZN3zel4path4Path6parentE");
    // The last component when it is a name ("a/." has "a"; "a/.." none).
    ZEL_API Option<OsStr> file_name() const ZEL_LINK("_ZN3zel4path4Path9file_nameE");
    // The name before its last '.', unless that is the first byte
    // (".bashrc" is all stem); ".." is all stem.
    ZEL_API Option<OsStr> file_stem() const ZEL_LINK("_ZN3zel4path4Path9file_stemE");
    // The name before its first '.' that is not the first byte.
    ZEL_API Option<OsStr> file_prefix() const ZEL_LINK("_ZN3zel4path4Path11file_prefixE");
    // What follows the stem's '.', possibly empty ("a." has "").
    ZEL_API Option<OsStr> extension() const ZEL_LINK("_ZN3zel4path4Path9extensionE");

    // By components, not bytes: "/a/bc" does not start with "/a/b", every
    // path starts with the empty path.
    ZEL_API bool _starts_with(Path base) const ZEL_LINK("_ZN3zel4path4Path12_starts_withE");
    ZEL_API bool _ends_with(Path child) const ZEL_LINK("_ZN3zel4path4Path10_ends_withE");
    // The path after base's components.
    ZEL_API Result<Path, StripPrefixError> _strip_prefix(Path base) const ZEL_LINK("_ZN3zel4path4Path13_strip_prefixE");
    bool starts_with(Path base) const { return _starts_with(base); }
    bool ends_with(Path child) const { return _ends_with(child); }
    Result<Path, StripPrefixError> strip_prefix(Path base) const { return _strip_prefix(base); }

    // Whether the path names a file, a directory, a symbolic link (this one
    // not followed); false on any error. (Defined by the system layer.)
    ZEL_API bool is_file() const ZEL_LINK("_ZN3zel4path4Path7is_fileE");
    ZEL_API bool is_dir() const ZEL_LINK("_ZN3zel4path4Path6is_dirE");
    ZEL_API bool is_symlink() const ZEL_LINK("_ZN3zel4path4Path10is_symlinkE");

    // Building (alloc_layer/path/path_buf.hpp).
    PathBuf to_path_buf() const;
    ZEL_API PathBuf _join(Path p) const ZEL_LINK("_ZN3zel4path4Path5_joinE");
    ZEL_API PathBuf _with_file_name(OsStr name) const ZEL_LINK("_ZN3zel4path4Path15_with_file_nameE");
    ZEL_API PathBuf _with_extension(OsStr ext) const ZEL_LINK("_ZN3zel4path4Path15_with_extensionE");
    PathBuf join(Path p) const;
    PathBuf with_file_name(OsStr name) const;
    PathBuf with_extension(OsStr ext) const;
    // "." and ".." resolved without the file system; a ".." that would
    // climb above the start is a NormalizeError.
    ZEL_API Result<PathBuf, NormalizeError> normalize_lexically() const
        ZEL_LINK("_ZN3zel4path4Path19normalize_lexicallyE");

    Display display() const;

    // Equal and ordered by components.
    bool operator==(const Path& o) const { return compare_components(components(), o.components()) == 0; }
    std::strong_ordering operator<=>(const Path& o) const { return compare_components(components(), o.components()); }

private:
    OsStr inner_;
};
static_assert(sizeof(Path) == 16);

inline Path Component::as_path() const { return Path(as_os_str()); }
inline Path Iter::as_path() const { return inner_.as_path(); }

// The path shown as text: invalid sequences replaced (the OS string's
// lossy display); its Debug is the path's.
struct Display {
    Path path;
};
inline Display Path::display() const { return Display{*this}; }

struct NormalizeError {};

// "RootDir", "CurDir", "ParentDir", or Normal("name") with the name's Debug form.
ZEL_API fmt::Result debug_component(const Component* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path66_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..Component$GT$3fmtE");
// Components([the remaining components])
ZEL_API fmt::Result debug_components(const Components* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..Components$GT$3fmtE");
// Iter([the remaining components' texts])
ZEL_API fmt::Result debug_iter(const Iter* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path61_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..Iter$GT$3fmtE");
// The OS string's Debug form.
ZEL_API fmt::Result debug_path(const Path* p, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path61_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..Path$GT$3fmtE");
ZEL_API fmt::Result display_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path66_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..path..Display$GT$3fmtE");
ZEL_API fmt::Result debug_display(const Display* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path64_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..Display$GT$3fmtE");
// "prefix not found" / StripPrefixError(())
ZEL_API fmt::Result display_strip_prefix_error(const StripPrefixError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path75_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..path..StripPrefixError$GT$3fmtE");
ZEL_API fmt::Result debug_strip_prefix_error(const StripPrefixError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path73_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..StripPrefixError$GT$3fmtE");
// "parent reference `..` points outside of base directory" / NormalizeError
ZEL_API fmt::Result display_normalize_error(const NormalizeError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path73_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..path..NormalizeError$GT$3fmtE");
ZEL_API fmt::Result debug_normalize_error(const NormalizeError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4path71_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..path..NormalizeError$GT$3fmtE");

}  // namespace zel::path

namespace zel::fmt {
template <> struct Debug<path::Component> {
    static constexpr auto fn = &path::debug_component;
};
template <> struct Debug<path::Components> {
    static constexpr auto fn = &path::debug_components;
};
template <> struct Debug<path::Iter> {
    static constexpr auto fn = &path::debug_iter;
};
template <> struct Debug<path::Path> {
    static constexpr auto fn = &path::debug_path;
};
template <> struct Display<path::Display> {
    static constexpr auto fn = &path::display_display;
};
template <> struct Debug<path::Display> {
    static constexpr auto fn = &path::debug_display;
};
template <> struct Display<path::StripPrefixError> {
    static constexpr auto fn = &path::display_strip_prefix_error;
};
template <> struct Debug<path::StripPrefixError> {
    static constexpr auto fn = &path::debug_strip_prefix_error;
};
template <> struct Display<path::NormalizeError> {
    static constexpr auto fn = &path::display_normalize_error;
};
template <> struct Debug<path::NormalizeError> {
    static constexpr auto fn = &path::debug_normalize_error;
};
}  // namespace zel::fmt
