/*
 * Walks the bytes of a path as components from either end, and builds comparison, prefix and
 * suffix tests, the parent and the file name parts on that walk. Each end has a state, and both
 * cut consumed bytes off the same path_, so what is left is always the part neither end has taken.
 * ComponentsAccess holds the parsing and trimming, next and next_back drive it, and the Path
 * queries work on copies of the iterator, so nothing is allocated. The Debug and Display functions
 * at the end print these types.
 */
#include "zel/base/path/path.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::path {

// The parsing steps of Components, kept out of the public header.
struct ComponentsAccess {
    Components& c;

    Bytes& path() { return c.path_; }
    State& front() { return c.front_; }
    State& back() { return c.back_; }

    // A leading "." of a relative path that is still unconsumed at the
    // front: the path is exactly "." or starts with "./".
    bool include_cur_dir() const {
        // The flag stays set after the root is consumed, so the "./a" left over from "/./a" is not
        // taken for a leading ".".
        if (c.has_physical_root_) return false;
        const Bytes& p = c.path_;
        return p.len != 0 && p[0] == '.' && (p.len == 1 || p[1] == '/');
    }
    // The bytes at the start that are not body: the root and a leading ".",
    // while the front has not taken them.
    usize len_before_body() const {
        // Once the front is in the body it has taken these bytes, and counting them again would
        // hide body bytes from the back. Root and "." exclude each other, so the sum is 0 or 1: 1
        // for "/a" and "./a", 0 for "a".
        if (c.front_ > State::StartDir) return 0;
        return (c.has_physical_root_ ? 1 : 0) + (include_cur_dir() ? 1 : 0);
    }
    // front_ > back_ keeps the root or a leading "." from coming out twice: whichever end takes it
    // moves its state past the other's.
    bool finished() const { return c.front_ == State::Done || c.back_ == State::Done || c.front_ > c.back_; }

    // None means a part to skip, not the end of the path; callers still drop its bytes and go on.
    static Option<Component> classify(Bytes part) {
        if (part.len == 0) return None;
        if (part.len == 1 && part[0] == '.') return None;
        if (part.len == 2 && part[0] == '.' && part[1] == '.') return Component::parent_dir();
        return Component::normal(OsStr(part));
    }

    // The next part from the front: (bytes consumed with its separator, component).
    struct Parsed {
        usize size;
        Option<Component> comp;
    };
    // For "a//b" this gives size 2 and "a"; on the remaining "/b" it gives size 1 and None, the
    // empty part between the separators.
    Parsed parse_next() const {
        const Bytes& p = c.path_;
        usize i = 0;
        while (i < p.len && p[i] != '/') ++i;
        return Parsed{i < p.len ? i + 1 : i, classify(p.sub(0, i))};
    }
    // The last part of the body: after the last '/' past the start.
    Parsed parse_next_back() const {
        const Bytes& p = c.path_;
        usize start = len_before_body();
        usize i = p.len;
        while (i > start && p[i - 1] != '/') --i;
        Bytes part = p.sub(i, p.len);
        return Parsed{part.len + (i > start ? 1 : 0), classify(part)};
    }

    // Needed before the rest is read as a path of its own: after "a" is taken from "a//b" or
    // "a/./b", the leftover "/b" or "./b" would otherwise gain a root or a CurDir.
    void trim_left() {
        while (c.path_.len != 0) {
            Parsed n = parse_next();
            if (n.comp.is_some()) return;
            c.path_ = c.path_.sub(n.size, c.path_.len);
        }
    }
    // Reduces "a/./" to "a/." and then to "a". The bound leaves a root or leading "." that the
    // front has not taken.
    void trim_right() {
        while (c.path_.len > len_before_body()) {
            Parsed n = parse_next_back();
            if (n.comp.is_some()) return;
            c.path_ = c.path_.sub(0, c.path_.len - n.size);
        }
    }
};

Option<Component> Components::next() {
    ComponentsAccess a{*this};
    while (!a.finished()) {
        if (front_ == State::StartDir) {
            // The state moves on before anything is returned, so a path with neither root nor
            // leading "." simply goes round again in the body.
            front_ = State::Body;
            if (has_physical_root_) {
                path_ = path_.sub(1, path_.len);
                return Component::root_dir();
            }
            if (a.include_cur_dir()) {
                path_ = path_.sub(1, path_.len);
                return Component::cur_dir();
            }
        } else if (front_ == State::Body && path_.len != 0) {
            ComponentsAccess::Parsed n = a.parse_next();
            // Cut even when the part is skipped; otherwise the loop would parse the same empty or
            // "." part forever.
            path_ = path_.sub(n.size, path_.len);
            if (n.comp.is_some()) return n.comp;
        } else if (front_ == State::Body) {
            front_ = State::Done;
        } else {
            // Prefix: none on this platform.
            front_ = State::StartDir;
        }
    }
    return None;
}

Option<Component> Components::next_back() {
    ComponentsAccess a{*this};
    while (!a.finished()) {
        if (back_ == State::Body && path_.len > a.len_before_body()) {
            ComponentsAccess::Parsed n = a.parse_next_back();
            path_ = path_.sub(0, path_.len - n.size);
            if (n.comp.is_some()) return n.comp;
        } else if (back_ == State::Body) {
            // If the front is already in the body, this puts it past the back and the loop ends
            // without looking for a root.
            back_ = State::StartDir;
        } else if (back_ == State::StartDir) {
            back_ = State::Prefix;
            if (has_physical_root_) {
                // By now the body is used up and only the root byte is left, so cutting the last
                // byte removes exactly it.
                path_ = path_.sub(0, path_.len - 1);
                return Component::root_dir();
            }
            if (a.include_cur_dir()) {
                path_ = path_.sub(0, path_.len - 1);
                return Component::cur_dir();
            }
        } else {
            back_ = State::Done;
        }
    }
    return None;
}

Path Components::as_path() const {
    Components copy = *this;
    ComponentsAccess a{copy};
    // Trimming is valid only for an end in the body; before that, the front's root or leading "."
    // is still part of the answer.
    if (copy.front_ == State::Body) a.trim_left();
    if (copy.back_ == State::Body) a.trim_right();
    return Path(copy.path_);
}

std::strong_ordering compare_components(Components left, Components right) {
    ComponentsAccess l{left}, r{right};
    // The shared leading bytes hold equal components up to the last
    // separator among them: start both after it.
    if (left.front() == right.front()) {
        Bytes a = l.path(), b = r.path();
        usize n = a.len < b.len ? a.len : b.len;
        usize diff = 0;
        while (diff < n && a[diff] == b[diff]) ++diff;
        if (diff == n && a.len == b.len) return std::strong_ordering::equal;
        // The first difference may lie inside a name, so step back to the start of that name:
        // "x/ab" and "x/ac" differ at 3 and resume at 2, comparing "ab" with "ac".
        usize i = diff;
        while (i > 0 && a[i - 1] != '/') --i;
        if (i > 0) {
            l.path() = a.sub(i, a.len);
            r.path() = b.sub(i, b.len);
            // Left in StartDir, next would cut a byte for a root already skipped, or read the
            // "./b" left of "a/./b" as a CurDir.
            l.front() = State::Body;
            r.front() = State::Body;
        }
    }
    for (;;) {
        Option<Component> x = left.next();
        Option<Component> y = right.next();
        if (x.is_none()) return y.is_none() ? std::strong_ordering::equal : std::strong_ordering::less;
        if (y.is_none()) return std::strong_ordering::greater;
        std::strong_ordering c = x.value_unchecked() <=> y.value_unchecked();
        if (c != 0) return c;
    }
}

Option<Path> Path::parent() const {
    // next_back removes one separator with the name, so "a//b" leaves "a/", which as_path trims to
    // "a". A lone "." or ".." has the empty path as its parent.
    Components c = components();
    Option<Component> last = c.next_back();
    if (last.is_none() || last.value_unchecked().kind == ComponentKind::RootDir ||
        last.value_unchecked().kind == ComponentKind::Prefix)
        return None;
    return c.as_path();
}

Option<OsStr> Path::file_name() const {
    Option<Component> last = components().next_back();
    if (last.is_none() || last.value_unchecked().kind != ComponentKind::Normal) return None;
    return last.value_unchecked().name;
}

namespace {

bool is_dot_dot(Bytes f) { return f.len == 2 && f[0] == '.' && f[1] == '.'; }

// Stem and extension: split at the last '.', unless it is the first byte.
struct Split {
    OsStr stem;
    Option<OsStr> ext;
};
Split split_at_last_dot(Bytes f) {
    if (is_dot_dot(f)) return Split{OsStr(f), None};
    // i ends just past the last '.', or at 0 without one. "a.tar.gz" gives i = 6: stem "a.tar",
    // extension "gz".
    usize i = f.len;
    while (i > 0 && f[i - 1] != '.') --i;
    if (i <= 1) return Split{OsStr(f), None};  // no '.', or only a leading one
    return Split{OsStr(f.sub(0, i - 1)), OsStr(f.sub(i, f.len))};
}

}  // namespace

Option<OsStr> Path::file_stem() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    return split_at_last_dot(name.value_unchecked().as_bytes()).stem;
}

Option<OsStr> Path::extension() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    return split_at_last_dot(name.value_unchecked().as_bytes()).ext;
}

Option<OsStr> Path::file_prefix() const {
    Option<OsStr> name = file_name();
    if (name.is_none()) return None;
    Bytes f = name.value_unchecked().as_bytes();
    if (is_dot_dot(f)) return OsStr(f);
    // Starting at 1 passes over a leading '.', so ".bashrc.bak" gives ".bashrc" and "a.tar.gz"
    // gives "a".
    for (usize i = 1; i < f.len; ++i)
        if (f[i] == '.') return OsStr(f.sub(0, i));
    return OsStr(f);
}

namespace {

// The path's components after those of base, when base's come first.
Option<Components> iter_after(Components path, Components base) {
    for (;;) {
        // Steps a copy, because when base runs out the component just read must still be in the
        // result: "a/b" after "a" returns with "b" unread. An empty base returns path untouched,
        // root included.
        Components rest = path;
        Option<Component> x = rest.next();
        Option<Component> y = base.next();
        if (y.is_none()) return path;
        if (x.is_none() || !(x.value_unchecked() == y.value_unchecked())) return None;
        path = rest;
    }
}

}  // namespace

bool Path::_starts_with(Path base) const { return iter_after(components(), base.components()).is_some(); }

Result<Path, StripPrefixError> Path::_strip_prefix(Path base) const {
    Option<Components> rest = iter_after(components(), base.components());
    if (rest.is_none()) return Result<Path, StripPrefixError>::err(StripPrefixError{});
    // as_path drops separators left in front, so "a//b" without "a" is "b", not the absolute "/b".
    return Result<Path, StripPrefixError>::ok(rest.value_unchecked().as_path());
}

bool Path::_ends_with(Path child) const {
    // Matched from the back, so a root in child has to meet the root of this path: "/x/a" ends
    // with "a" but not with "/a".
    Components path = components(), tail = child.components();
    for (;;) {
        Option<Component> y = tail.next_back();
        if (y.is_none()) return true;
        Option<Component> x = path.next_back();
        if (x.is_none() || !(x.value_unchecked() == y.value_unchecked())) return false;
    }
}

namespace {

// A list of what an iterator copy yields, for the Debug forms.
template <typename It> struct Remaining {
    It it;
    static fmt::Result fmt(const void* self, fmt::Formatter* f) {
        // self is const and next consumes, so the listing runs on a copy and printing leaves the
        // iterator where it was.
        It it = static_cast<const Remaining*>(self)->it;
        fmt::builders::DebugList l = f->debug_list();
        for (auto c = it.next(); c.is_some(); c = it.next()) l.entry(fmt::debug_value(c.value_unchecked()));
        return l.finish();
    }
    static constexpr fmt::FmtVTable table{VTable{nullptr, sizeof(Remaining), alignof(Remaining)}, &fmt};
};

}  // namespace

fmt::Result debug_component(const Component* c, fmt::Formatter* f) {
    switch (c->kind) {
        case ComponentKind::Prefix: return f->write_str("Prefix");
        case ComponentKind::RootDir: return f->write_str("RootDir");
        case ComponentKind::CurDir: return f->write_str("CurDir");
        case ComponentKind::ParentDir: return f->write_str("ParentDir");
        default: return f->debug_tuple_field1_finish("Normal", fmt::debug_value(c->name));
    }
}

fmt::Result debug_components(const Components* c, fmt::Formatter* f) {
    // list is a local passed on by address, so the formatter must be done with it before this
    // function returns.
    Remaining<Components> list{*c};
    return f->debug_tuple_field1_finish("Components", fmt::DebugValue{&list, &Remaining<Components>::table});
}

fmt::Result debug_iter(const Iter* c, fmt::Formatter* f) {
    Remaining<Iter> list{*c};
    return f->debug_tuple_field1_finish("Iter", fmt::DebugValue{&list, &Remaining<Iter>::table});
}

fmt::Result debug_path(const Path* p, fmt::Formatter* f) {
    OsStr s = p->as_os_str();
    return ffi::os_str::debug_os_str(&s, f);
}

fmt::Result display_display(const Display* d, fmt::Formatter* f) {
    OsStr s = d->path.as_os_str();
    return ffi::os_str::display_os_str(&s, f);
}

fmt::Result debug_display(const Display* d, fmt::Formatter* f) { return debug_path(&d->path, f); }

fmt::Result display_strip_prefix_error(const StripPrefixError*, fmt::Formatter* f) {
    return f->pad("prefix not found");
}

fmt::Result debug_strip_prefix_error(const StripPrefixError*, fmt::Formatter* f) {
    // The unit value fills the single field, which prints as "(())" after the name.
    Unit u;
    return f->debug_tuple_field1_finish("StripPrefixError", fmt::debug_value(u));
}

fmt::Result display_normalize_error(const NormalizeError*, fmt::Formatter* f) {
    return f->write_str("parent reference `..` points outside of base directory");
}

fmt::Result debug_normalize_error(const NormalizeError*, fmt::Formatter* f) { return f->write_str("NormalizeError"); }

}  // namespace zel::path
