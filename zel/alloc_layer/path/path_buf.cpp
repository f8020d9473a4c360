/*
 * Edits an owned path in place as raw bytes. The borrowed path view finds where the parent, name
 * or stem lies, and the editors cut the byte vector there and append. The Path methods that change
 * one part run the same editors on a fresh copy, and lexical normalization builds its result with
 * _push and pop.
 */
#include "zel/alloc_layer/path/path_buf.hpp"

#include "zel/base/panic/panic.hpp"

namespace zel::path {

namespace {

// part must be a view into whole's own buffer, since the result is a plain pointer difference.
usize offset_in(Bytes whole, Bytes part) { return static_cast<usize>(part.ptr - whole.ptr); }

void check_extension(OsStr ext) {
    Bytes e = ext.as_bytes();
    for (usize i = 0; i < e.len; ++i)
        if (e[i] == '/') ZEL_PANIC("extension cannot contain path separators: {:?}", ext);
}

}  // namespace

void PathBuf::_push(Path p) {
    vec::Vec<u8>& v = as_mut_vec();
    bool need_sep = v.len() != 0 && v[v.len() - 1] != '/';
    // An absolute p needs no separator because nothing stays before it: "/c" pushed onto "a/b"
    // gives "/c".
    if (p.is_absolute()) v.clear();
    else if (need_sep) v.push('/');
    v.extend_from_slice(p.as_bytes());
}

bool PathBuf::pop() {
    Option<Path> parent = as_path().parent();
    if (parent.is_none()) return false;
    // The parent is a prefix of the same bytes, so its length is the cut.
    as_mut_vec().truncate(parent.value_unchecked().len());
    return true;
}

void PathBuf::_set_file_name(OsStr name) {
    // A path without a file name keeps all its bytes, and name is added after them.
    if (as_path().file_name().is_some()) {
        bool popped = pop();
        (void)popped;
    }
    _push(Path(name));
}

bool PathBuf::_set_extension(OsStr ext) {
    check_extension(ext);
    Option<OsStr> stem = as_path().file_stem();
    if (stem.is_none()) return false;
    Bytes s = stem.value_unchecked().as_bytes();
    vec::Vec<u8>& v = as_mut_vec();
    // Cutting at the stem's end drops the old dot too: in "a/b.txt" the stem starts at 2 and has
    // length 1, so "a/b" stays.
    v.truncate(offset_in(v.as_slice(), s) + s.len);
    if (!ext.is_empty()) {
        // Exactly the room needed.
        v.reserve_exact(ext.len() + 1);
        v.push('.');
        v.extend_from_slice(ext.as_bytes());
    }
    return true;
}

bool PathBuf::_add_extension(OsStr ext) {
    check_extension(ext);
    Option<OsStr> name = as_path().file_name();
    if (name.is_none()) return false;
    if (!ext.is_empty()) {
        Bytes n = name.value_unchecked().as_bytes();
        vec::Vec<u8>& v = as_mut_vec();
        // Drops whatever follows the name, such as a trailing separator, so the dot lands right
        // after it.
        v.truncate(offset_in(v.as_slice(), n) + n.len);
        v.push('.');
        v.extend_from_slice(ext.as_bytes());
    }
    return true;
}

void PathBuf::push_trailing_sep() {
    vec::Vec<u8>& v = as_mut_vec();
    if (v.len() != 0 && v[v.len() - 1] != '/') v.push('/');
}

void PathBuf::pop_trailing_sep() {
    vec::Vec<u8>& v = as_mut_vec();
    usize n = v.len();
    while (n > 0 && v[n - 1] == '/') --n;
    // All separators: the root stays as it is.
    if (n != 0) v.truncate(n);
}

void PathBuf::set_trailing_sep(bool trailing) {
    if (trailing) push_trailing_sep();
    else pop_trailing_sep();
}

PathBuf Path::_join(Path p) const {
    PathBuf b = to_path_buf();
    b._push(p);
    return b;
}

PathBuf Path::_with_file_name(OsStr name) const {
    PathBuf b = to_path_buf();
    b._set_file_name(name);
    return b;
}

PathBuf Path::_with_extension(OsStr ext) const {
    Bytes self = as_bytes();
    Option<OsStr> old = extension();
    usize cap, copy;
    if (old.is_none()) {
        cap = self.len + ext.len() + 1;
        copy = self.len;
    } else {
        Bytes o = old.value_unchecked().as_bytes();
        // Room for the final path: "a.txt" with "md" needs 5 - 3 + 2 = 4 bytes. Only "a." is
        // copied, and _set_extension then replaces that dot.
        cap = self.len - o.len + ext.len();
        copy = offset_in(self, o);
    }
    PathBuf b = PathBuf::with_capacity(cap);
    b.as_mut_vec().extend_from_slice(self.sub(0, copy));
    bool set = b._set_extension(ext);
    (void)set;
    return b;
}

Result<PathBuf, NormalizeError> Path::normalize_lexically() const {
    using R = Result<PathBuf, NormalizeError>;
    Components it = components();
    Option<Component> first = it.next();
    PathBuf out;
    if (first.is_none()) return R::ok(std::move(out));
    // Length that ".." may not cut into: 1 after a leading "/" or ".", otherwise 0.
    usize root = 0;
    switch (first.value_unchecked().kind) {
        case ComponentKind::ParentDir:
        case ComponentKind::Prefix: return R::err(NormalizeError{});
        case ComponentKind::RootDir:
        case ComponentKind::CurDir:
            out._push(first.value_unchecked().as_path());
            root = out.len();
            break;
        // Restarts the iterator so the loop handles the first name as well.
        case ComponentKind::Normal: it = components(); break;
    }
    for (Option<Component> c = it.next(); c.is_some(); c = it.next()) {
        switch (c.value_unchecked().kind) {
            case ComponentKind::CurDir: break;
            case ComponentKind::ParentDir: {
                // Nothing is left to pop, so "a/../.." fails at its second "..".
                if (out.len() == root) return R::err(NormalizeError{});
                bool popped = out.pop();
                (void)popped;
                break;
            }
            case ComponentKind::Normal: out._push(Path(c.value_unchecked().name)); break;
            default: return R::err(NormalizeError{});
        }
    }
    return R::ok(std::move(out));
}

}  // namespace zel::path
