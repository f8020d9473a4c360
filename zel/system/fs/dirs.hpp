// Directories for programs: listing (also as a range: `for (auto& e :
// zel::fs::read_dir(p).value())`), creation of one directory or of a whole
// path, removal of files, directories and trees, renaming, links, canonical
// paths, the existence test, copying, and open directory handles.
#pragma once

#include "zel/system/fs/fs.hpp"
#include "zel/system/fs/whole_file.hpp"
#include "zel/system/sys/fs/fs.hpp"

namespace zel::fs {

using path::Path;
using path::PathBuf;
using zel::io::IoResult;

using FileAttr = sys::fs::unix_::FileAttr;

// An entry of a listing; its metadata is the program-facing `Metadata`.
class DirEntry : public sys::fs::unix_::DirEntry {
public:
    using Inner = sys::fs::unix_::DirEntry;
    explicit DirEntry(Inner e) : Inner(std::move(e)) {}
    // The entry itself, a final symbolic link not followed.
    IoResult<Metadata> metadata() const { return detail::metadata_of(Inner::metadata()); }
};

// The entries of a directory in the order the file system gives them,
// without "." and "..". Iterating as a range yields each entry's result;
// an error ends the listing after it was yielded.
class ReadDir {
public:
    explicit ReadDir(sys::fs::unix_::ReadDir inner) : inner_(std::move(inner)) {}
    Option<IoResult<DirEntry>> next() {
        Option<IoResult<DirEntry::Inner>> n = inner_.next();
        if (n.is_none()) return None;
        IoResult<DirEntry::Inner>& r = n.value_unchecked();
        if (r.is_err()) return Option<IoResult<DirEntry>>(IoResult<DirEntry>::err(std::move(r.error())));
        return Option<IoResult<DirEntry>>(IoResult<DirEntry>::ok(DirEntry(std::move(r.value()))));
    }
    Path root() const { return inner_.root(); }

    class iterator {
    public:
        IoResult<DirEntry>& operator*() { return cur_.value_unchecked(); }
        iterator& operator++() {
            cur_ = owner_->next();
            return *this;
        }
        bool operator==(const iterator& o) const { return cur_.is_none() && o.cur_.is_none(); }

    private:
        friend class ReadDir;
        explicit iterator(ReadDir* owner) : owner_(owner) {
            if (owner_ != nullptr) cur_ = owner_->next();
        }
        ReadDir* owner_;
        Option<IoResult<DirEntry>> cur_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(nullptr); }

private:
    sys::fs::unix_::ReadDir inner_;
};

inline IoResult<ReadDir> read_dir(Path p) {
    IoResult<sys::fs::unix_::ReadDir> r = sys::fs::read_dir(p);
    if (r.is_err()) return IoResult<ReadDir>::err(std::move(r.error()));
    return IoResult<ReadDir>::ok(ReadDir(std::move(r.value())));
}

// Creation of directories with a mode (0o777 unless set, before the
// umask), of one level or, recursive, of every missing level.
class DirBuilder {
public:
    static DirBuilder new_() { return DirBuilder(); }
    DirBuilder& recursive(bool r) {
        recursive_ = r;
        return *this;
    }
    DirBuilder& mode(u32 m) {
        mode_ = m;
        return *this;
    }
    IoResult<Unit> create(Path p) const { return _create(p); }
    // Whole paths are made from the outermost missing level down, without
    // recursion; a level that another process creates meanwhile is no
    // error.
    ZEL_API zel::io::RawIoResult<Unit> _create(Path p) const ZEL_LINK("_ZN3zel2fs10DirBuilder7_createE");

private:
    u32 mode_ = 0777;
    bool recursive_ = false;
};

inline IoResult<Unit> create_dir(Path p) { return DirBuilder::new_().create(p); }
inline IoResult<Unit> create_dir_all(Path p) { return DirBuilder::new_().recursive(true).create(p); }

inline IoResult<Unit> remove_file(Path p) { return sys::fs::remove_file(p); }
inline IoResult<Unit> remove_dir(Path p) { return sys::fs::remove_dir(p); }
inline IoResult<Unit> remove_dir_all(Path p) { return sys::fs::remove_dir_all(p); }
inline IoResult<Unit> rename(Path from, Path to) { return sys::fs::rename(from, to); }
inline IoResult<Unit> hard_link(Path existing, Path link) { return sys::fs::hard_link(existing, link); }
inline IoResult<PathBuf> read_link(Path p) { return sys::fs::read_link(p); }
inline IoResult<PathBuf> canonicalize(Path p) { return sys::fs::canonicalize(p); }
inline IoResult<bool> exists(Path p) { return sys::fs::exists(p); }
inline IoResult<u64> copy(Path from, Path to) { return sys::fs::copy(from, to); }

namespace os::unix_ {
inline IoResult<Unit> symlink(Path target, Path link) { return sys::fs::symlink(target, link); }
}  // namespace os::unix_

// An open directory whose operations take names relative to it. A name
// that is absolute, or goes through "..", leaves the directory: the
// handle confines nothing.
class Dir : public sys::fs::unix_::dir::Dir {
public:
    using Inner = sys::fs::unix_::dir::Dir;
    explicit Dir(Inner d) : Inner(std::move(d)) {}
    // The inherited openers give descriptors; these make them handles of
    // this type.
    static Dir from_raw(i32 fd) { return Dir(Inner::from_raw(fd)); }
    static Dir from_raw_fd(i32 fd) { return Dir(Inner::from_raw_fd(fd)); }
    static Dir from_inner(sys::fd::unix_::FileDesc fd) { return Dir(Inner::from_inner(std::move(fd))); }
    IoResult<Metadata> metadata() const { return detail::metadata_of(Inner::metadata()); }
};

}  // namespace zel::fs

namespace zel::fmt {
template <> struct Debug<fs::Dir> {
    static Result fmt(const fs::Dir& d, Formatter& f) { return sys::fs::unix_::dir::debug_dir(&d, &f); }
};
template <> struct Debug<fs::DirEntry> {
    static Result fmt(const fs::DirEntry& e, Formatter& f) { return Debug<fs::DirEntry::Inner>::fmt(e, f); }
};
template <> struct Debug<fs::ReadDir> {
    static Result fmt(const fs::ReadDir& r, Formatter& f) {
        path::Path root = r.root();
        return path::debug_path(&root, &f);
    }
};
}  // namespace zel::fmt
