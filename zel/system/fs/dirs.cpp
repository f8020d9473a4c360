/*
 * Makes one directory or a whole path: it climbs from the full path until a level exists or can be
 * made, then creates the remembered levels on the way down. For a/b/c with only a present, a/b/c
 * fails, a/b is made, then a/b/c.
 */
#include "zel/system/fs/dirs.hpp"

namespace zel::fs {

namespace {

bool is_dir(Path p) {
    IoResult<FileAttr> a = sys::fs::unix_::stat(p);
    return a.is_ok() && a.value().file_type().is_dir();
}

}  // namespace

zel::io::RawIoResult<Unit> DirBuilder::_create(Path p) const {
    sys::fs::unix_::DirBuilder b{mode_};
    if (!recursive_) return b.mkdir(p);
    if (p.is_empty() || p.parent().is_none()) return zel::io::ok();

    // Upwards until a level exists or is made; the missing ones are
    // remembered as slices of p, outermost last.
    vec::Vec<Path> missing;
    Path cur = p;
    for (;;) {
        IoResult<Unit> r = b.mkdir(cur);
        if (r.is_ok()) break;
        zel::io::ErrorKind k = r.error().kind();
        if (k == zel::io::ErrorKind::NotFound) {
            missing.push(cur);
            Option<Path> up = cur.parent();
            // A relative path runs out here with its first segment already in the list, so the
            // downward pass tries that one again and reports its error.
            if (up.is_none() || up.value_unchecked().is_empty()) break;
            cur = up.value_unchecked();
            continue;
        }
        if (k == zel::io::ErrorKind::AlreadyExists && is_dir(cur)) break;
        return r;
    }
    for (usize i = missing.len(); i-- > 0;) {
        IoResult<Unit> r = b.mkdir(missing[i]);
        if (r.is_err() && !(r.error().kind() == zel::io::ErrorKind::AlreadyExists && is_dir(missing[i]))) return r;
    }
    return zel::io::ok();
}

}  // namespace zel::fs
