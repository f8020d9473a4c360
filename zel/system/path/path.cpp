// The path queries that ask the file system: the metadata of what the path
// names, any error (missing, no permission, a NUL in the path) being false.
#include "zel/base/path/path.hpp"

#include "zel/system/sys/fs/unix.hpp"

namespace zel::path {

namespace {

Option<sys::fs::unix_::FileType> type_of(io::IoResult<sys::fs::unix_::FileAttr> r) {
    if (r.is_err()) return None;
    return r.value_unchecked().file_type();
}

}  // namespace

bool Path::is_file() const {
    Option<sys::fs::unix_::FileType> t = type_of(sys::fs::unix_::stat(*this));
    return t.is_some() && t.value_unchecked().is_file();
}

bool Path::is_dir() const {
    Option<sys::fs::unix_::FileType> t = type_of(sys::fs::unix_::stat(*this));
    return t.is_some() && t.value_unchecked().is_dir();
}

bool Path::is_symlink() const {
    Option<sys::fs::unix_::FileType> t = type_of(sys::fs::unix_::lstat(*this));
    return t.is_some() && t.value_unchecked().is_symlink();
}

}  // namespace zel::path
