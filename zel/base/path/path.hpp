// Borrowed paths: bytes, read as components separated by '/'. The
// component view is what comparisons and the parent use, so "a//b",
// "a/./b" and "a/b/" all name the components "a", "b". Only the pieces
// that reading files below a known directory needs so far: components,
// starts_with, strip_prefix, parent, file_name. Base-layer code: no
// allocation.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::path {

enum class ComponentKind : u8 { RootDir, CurDir, ParentDir, Normal };

struct Component {
    ComponentKind kind;
    Bytes bytes;  // where it is in the path ("/", ".", "..", or the name)

    bool operator==(const Component& o) const {
        if (kind != o.kind) return false;
        if (kind != ComponentKind::Normal) return true;
        if (bytes.len != o.bytes.len) return false;
        return bytes.len == 0 || __builtin_memcmp(bytes.ptr, o.bytes.ptr, bytes.len) == 0;
    }
};

// The components from the front: the root first when the path starts with
// '/', then the names. Empty parts and "." are skipped, except a "." that
// starts a relative path, which stays as CurDir.
class Components {
public:
    explicit Components(Bytes p) : p_(p) {}

    Option<Component> next() {
        if (pos_ == 0 && p_.len != 0) {
            if (p_[0] == '/') {
                pos_ = 1;
                return Component{ComponentKind::RootDir, p_.sub(0, 1)};
            }
            if (p_[0] == '.' && (p_.len == 1 || p_[1] == '/')) {
                pos_ = 1;
                return Component{ComponentKind::CurDir, p_.sub(0, 1)};
            }
        }
        while (pos_ < p_.len) {
            usize start = pos_;
            while (pos_ < p_.len && p_[pos_] != '/') ++pos_;
            Bytes part = p_.sub(start, pos_);
            if (pos_ < p_.len) ++pos_;  // the separator
            if (part.len == 0 || (part.len == 1 && part[0] == '.')) continue;
            if (part.len == 2 && part[0] == '.' && part[1] == '.') return Component{ComponentKind::ParentDir, part};
            return Component{ComponentKind::Normal, part};
        }
        return None;
    }

    // What is left, from the next component on, without trailing
    // separators or "." parts.
    Bytes rest() const {
        Components probe = *this;
        Option<Component> first = probe.next();
        if (first.is_none()) return Bytes(p_.ptr + p_.len, 0);
        usize start = static_cast<usize>(first.value().bytes.ptr - p_.ptr);
        usize end = start + first.value().bytes.len;
        for (Option<Component> c = probe.next(); c.is_some(); c = probe.next())
            end = static_cast<usize>(c.value().bytes.ptr - p_.ptr) + c.value().bytes.len;
        return p_.sub(start, end);
    }

private:
    Bytes p_;
    usize pos_ = 0;
};

class Path {
public:
    constexpr Path() = default;
    explicit constexpr Path(Bytes b) : b_(b) {}
    Path(Str s) : b_(s.as_bytes()) {}

    Bytes as_bytes() const { return b_; }
    bool is_empty() const { return b_.len == 0; }
    bool is_absolute() const { return b_.len != 0 && b_[0] == '/'; }
    Components components() const { return Components(b_); }

    // Whether base's components are the first components of this path:
    // "/a/b" starts with "/a/" and "/a", "/a/bc" does not start with
    // "/a/b", and every path starts with the empty path.
    bool starts_with(Path base) const {
        Components mine = components(), theirs = base.components();
        for (Option<Component> t = theirs.next(); t.is_some(); t = theirs.next()) {
            Option<Component> m = mine.next();
            if (m.is_none() || !(m.value() == t.value())) return false;
        }
        return true;
    }

    // The path after base's components, when it starts with them.
    Option<Path> strip_prefix(Path base) const {
        Components mine = components(), theirs = base.components();
        for (Option<Component> t = theirs.next(); t.is_some(); t = theirs.next()) {
            Option<Component> m = mine.next();
            if (m.is_none() || !(m.value() == t.value())) return None;
        }
        return Path(mine.rest());
    }

    // The path without its last component: "/a/b" → "/a", "/a" → "/",
    // "a" → ""; none for "/" and "".
    Option<Path> parent() const {
        Components it = components();
        usize count = 0, prev_end = 0, last_end = 0;
        ComponentKind last_kind = ComponentKind::RootDir;
        for (Option<Component> c = it.next(); c.is_some(); c = it.next()) {
            ++count;
            prev_end = last_end;
            last_end = static_cast<usize>(c.value().bytes.ptr - b_.ptr) + c.value().bytes.len;
            last_kind = c.value().kind;
        }
        if (count == 0 || last_kind == ComponentKind::RootDir) return None;
        // The bytes up to the end of the component before the last one.
        return Path(b_.sub(0, count == 1 ? 0 : prev_end));
    }

    // The last component when it is a name.
    Option<Bytes> file_name() const {
        Components it = components();
        Option<Component> last;
        for (Option<Component> c = it.next(); c.is_some(); c = it.next()) last = c;
        if (last.is_none() || last.value().kind != ComponentKind::Normal) return None;
        return last.value().bytes;
    }

private:
    Bytes b_;
};

}  // namespace zel::path
