// The path operations of the file system that are not tied to one open
// file: listing, tree removal, copying, renaming, links, canonical paths,
// removal and the existence test.
#pragma once

#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/sys/fs/unix/dirs.hpp"

namespace zel::sys::fs {

using zel::io::IoResult;
using zel::io::RawIoResult;

// opendir on the path; the listing keeps a copy of the path as its root.
ZEL_API IoResult<unix_::ReadDir> read_dir(path::Path p) ZEL_LINK("_ZN3zel3sys2fs8read_dirE");

// The tree at the path, removed depth first; a symbolic link is removed
// itself, never what it points to. Entries that vanish meanwhile are no
// error; any other failure ends the removal and leaves the rest in place.
ZEL_API RawIoResult<Unit> remove_dir_all(path::Path p) ZEL_LINK("_ZN3zel3sys2fs14remove_dir_allE");

// The contents and permissions of the regular file `from` into `to`
// (created or overwritten); the number of bytes copied. When `to` is the
// same file as `from` (the same path, a link, a bind mount) nothing is
// truncated and the result is an InvalidInput error.
ZEL_API RawIoResult<u64> copy(path::Path from, path::Path to) ZEL_LINK("_ZN3zel3sys2fs4copyE");

ZEL_API RawIoResult<path::PathBuf> canonicalize(path::Path p) ZEL_LINK("_ZN3zel3sys2fs12canonicalizeE");
ZEL_API RawIoResult<path::PathBuf> read_link(path::Path p) ZEL_LINK("_ZN3zel3sys2fs9read_linkE");
ZEL_API RawIoResult<Unit> rename(path::Path from, path::Path to) ZEL_LINK("_ZN3zel3sys2fs6renameE");
ZEL_API RawIoResult<Unit> symlink(path::Path target, path::Path link) ZEL_LINK("_ZN3zel3sys2fs7symlinkE");
// A hard link to `existing` itself, even when it is a symbolic link.
ZEL_API RawIoResult<Unit> hard_link(path::Path existing, path::Path link) ZEL_LINK("_ZN3zel3sys2fs9hard_linkE");
ZEL_API RawIoResult<Unit> remove_file(path::Path p) ZEL_LINK("_ZN3zel3sys2fs11remove_fileE");
ZEL_API RawIoResult<Unit> remove_dir(path::Path p) ZEL_LINK("_ZN3zel3sys2fs10remove_dirE");
// Whether the path names something, links followed: false on NotFound
// (a dangling link too), the error itself on any other failure.
ZEL_API RawIoResult<bool> exists(path::Path p) ZEL_LINK("_ZN3zel3sys2fs6existsE");

}  // namespace zel::sys::fs
