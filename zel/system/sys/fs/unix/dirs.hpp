// Directories: listing (one C-library stream shared by the listing and its
// entries), creation, the descriptor-relative removal of whole trees, open
// directory handles, and ownership, root change and FIFO creation.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>

#include "zel/alloc_layer/ffi/os_str.hpp"
#include "zel/system/sys/fs/unix.hpp"

namespace zel::sys::fs::unix_ {

// The kernel's d_type as the mode's file-type bits; 0 when the file
// system has to be asked.
constexpr u32 mode_of_d_type(u8 t) {
    switch (t) {
        case DT_FIFO: return S_IFIFO;
        case DT_CHR: return S_IFCHR;
        case DT_DIR: return S_IFDIR;
        case DT_BLK: return S_IFBLK;
        case DT_REG: return S_IFREG;
        case DT_LNK: return S_IFLNK;
        case DT_SOCK: return S_IFSOCK;
        default: return 0;
    }
}

// The directory stream and the path it was opened with, shared by the
// listing and every entry it produced; the stream is closed when the last
// holder goes.
struct InnerReadDir {
    std::atomic<usize> refs;
    DIR* dirp;
    path::PathBuf root;

    ZEL_API static InnerReadDir* acquire(InnerReadDir* d) ZEL_LINK("_ZN3zel3sys2fs4unix12InnerReadDir7acquireE");
    ZEL_API static void release(InnerReadDir* d) ZEL_LINK("_ZN3zel3sys2fs4unix12InnerReadDir7releaseE");
};

class DirEntry {
public:
    // Names of up to 255 bytes (NAME_MAX, the limit of nearly every file
    // system) live in the entry itself, so listing allocates nothing per
    // entry; a longer one, which a few file systems can return, goes to the
    // heap.
    static constexpr usize INLINE_NAME = 256;  // with the NUL

    // The name's `len` bytes, without the NUL.
    DirEntry(InnerReadDir* dir, const char* name, usize len, u64 ino, u8 d_type)
        : dir_(dir), len_(len), ino_(ino), d_type_(d_type) {
        if (len < INLINE_NAME) {
            __builtin_memcpy(inline_, name, len + 1);
        } else {
            long_ = vec::Vec<u8>::with_capacity(len + 1);
            long_.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(name), len + 1));
        }
    }
    DirEntry(DirEntry&& o) : dir_(o.dir_), len_(o.len_), long_(std::move(o.long_)), ino_(o.ino_), d_type_(o.d_type_) {
        o.dir_ = nullptr;
        take_inline(o);
    }
    DirEntry& operator=(DirEntry&& o) {
        if (this != &o) {
            if (dir_ != nullptr) InnerReadDir::release(dir_);
            dir_ = o.dir_;
            o.dir_ = nullptr;
            len_ = o.len_;
            long_ = std::move(o.long_);
            take_inline(o);
            ino_ = o.ino_;
            d_type_ = o.d_type_;
        }
        return *this;
    }
    ~DirEntry() {
        if (dir_ != nullptr) InnerReadDir::release(dir_);
    }

    // The listing's root joined with the name.
    path::PathBuf path() const {
        path::PathBuf p = path::PathBuf::from(dir_->root.as_path());
        p.push(path::Path(file_name_ref()));
        return p;
    }
    ffi::os_str::OsStr file_name_ref() const { return ffi::os_str::OsStr(Bytes(name_bytes(), len_)); }
    ffi::os_str::OsString file_name() const { return ffi::os_str::OsString::from(file_name_ref()); }
    // The name with its NUL.
    const char* name_cstr() const { return reinterpret_cast<const char*>(name_bytes()); }
    u64 ino() const { return ino_; }
    u8 d_type() const { return d_type_; }

    // The entry itself, a final symbolic link not followed: statx relative
    // to the stream's descriptor, else fstatat64.
    ZEL_API RawIoResult<FileAttr> metadata() const ZEL_LINK("_ZN3zel3sys2fs4unix8DirEntry8metadataE");
    // From d_type where the kernel gave one, else from the metadata.
    IoResult<FileType> file_type() const {
        u32 m = mode_of_d_type(d_type_);
        if (m != 0) return IoResult<FileType>::ok(FileType{m});
        IoResult<FileAttr> a = metadata();
        if (a.is_err()) return IoResult<FileType>::err(std::move(a.error()));
        return IoResult<FileType>::ok(a.value().file_type());
    }

private:
    const u8* name_bytes() const { return len_ < INLINE_NAME ? inline_ : long_.data(); }
    // An entry moves several times on its way out of a listing: a short
    // name goes as one fixed-size copy the compiler does inline.
    static constexpr usize SHORT_NAME = 32;
    void take_inline(const DirEntry& o) {
        if (len_ < SHORT_NAME) __builtin_memcpy(inline_, o.inline_, SHORT_NAME);
        else if (len_ < INLINE_NAME) __builtin_memcpy(inline_, o.inline_, len_ + 1);
    }

    InnerReadDir* dir_;
    usize len_;
    vec::Vec<u8> long_;  // only for a name of INLINE_NAME bytes or more
    u64 ino_;
    u8 d_type_;
    u8 inline_[INLINE_NAME];  // the name with its NUL; the bytes after it mean nothing
};

// The entries of one directory, "." and ".." left out. After the end or
// an error, next answers nothing.
class ReadDir {
public:
    explicit ReadDir(InnerReadDir* inner) : inner_(inner) {}
    ReadDir(ReadDir&& o) : inner_(o.inner_), end_(o.end_) { o.inner_ = nullptr; }
    ReadDir& operator=(ReadDir&& o) {
        if (this != &o) {
            if (inner_ != nullptr) InnerReadDir::release(inner_);
            inner_ = o.inner_;
            end_ = o.end_;
            o.inner_ = nullptr;
        }
        return *this;
    }
    ~ReadDir() {
        if (inner_ != nullptr) InnerReadDir::release(inner_);
    }

    ZEL_API Option<IoResult<DirEntry>> next() ZEL_LINK("_ZN3zel3sys2fs4unix7ReadDir4nextE");
    path::Path root() const { return inner_->root.as_path(); }

private:
    InnerReadDir* inner_;
    bool end_ = false;
};

struct DirBuilder {
    u32 mode;
    // One mkdir(path, mode).
    ZEL_API RawIoResult<Unit> mkdir(path::Path p) const ZEL_LINK("_ZN3zel3sys2fs4unix10DirBuilder5mkdirE");
};

namespace remove_dir_impl {
// Removes the tree at the C path: symbolic links are removed, never
// followed, and every step works relative to an open directory descriptor,
// so a directory swapped for a link during the walk cannot lead the removal
// out of the tree. The walk is a loop over an explicit stack: deep trees
// use heap, not stack, and at most OPEN_LEVELS descriptors stay open; a
// level whose descriptor was given up is reopened through ".." of its
// child and must still be the directory it was (device and inode).
inline constexpr usize OPEN_LEVELS = 32;
ZEL_API RawIoResult<Unit> remove_dir_all_modern(const char* p)
    ZEL_LINK("_ZN3zel3sys2fs4unix15remove_dir_impl21remove_dir_all_modernE");
}  // namespace remove_dir_impl

namespace dir {
// An open directory. Names given to its operations go to the *at calls
// relative to its descriptor; an absolute name, or one through "..",
// reaches outside the directory: the handle is no containment boundary.
class Dir {
public:
    using Raw = i32;
    static Dir from_raw(i32 fd) { return Dir(fd::unix_::FileDesc::from_raw(fd)); }
    static Dir from_raw_fd(i32 fd) { return Dir(fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 into_raw() { return fd_.into_raw_fd(); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    static Dir from_inner(fd::unix_::FileDesc fd) { return Dir(std::move(fd)); }
    fd::unix_::FileDesc into_inner() { return std::move(fd_); }
    const fd::unix_::FileDesc& as_inner() const { return fd_; }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }

    // (Results spelt out: the class is not complete here.)
    // The options' access and creation flags (their checks and texts) with
    // O_DIRECTORY and O_CLOEXEC, retried while interrupted.
    ZEL_API static zel::Result<Raw, zel::io::RawError> open(path::Path p, const OpenOptions& opts)
        ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir4openE");
    // An O_PATH handle: enough to walk through and to serve as the base of
    // the *at calls, not to list.
    ZEL_API static zel::Result<Raw, zel::io::RawError> open_for_traversal(path::Path p)
        ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir18open_for_traversalE");
    // openat64(this, name, the options' flags | O_CLOEXEC, their mode),
    // retried while interrupted.
    ZEL_API RawIoResult<File> open_file(path::Path name, const OpenOptions& opts) const
        ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir9open_fileE");
    ZEL_API zel::Result<Raw, zel::io::RawError> open_dir(path::Path name, const OpenOptions& opts) const
        ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir8open_dirE");
    // mkdirat(this, name, 0o777).
    ZEL_API RawIoResult<Unit> create_dir(path::Path name) const ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir10create_dirE");
    // unlinkat(this, name, 0) and with AT_REMOVEDIR.
    ZEL_API RawIoResult<Unit> remove_file(path::Path name) const ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir11remove_fileE");
    ZEL_API RawIoResult<Unit> remove_dir(path::Path name) const ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir10remove_dirE");
    // renameat(this, name, to, new_name).
    ZEL_API RawIoResult<Unit> rename(path::Path name, const Dir& to, path::Path new_name) const
        ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir6renameE");
    RawIoResult<FileAttr> metadata() const { return fd_metadata(fd_.as_raw_fd()); }
    // F_DUPFD_CLOEXEC at 3 or above.
    ZEL_API zel::Result<Raw, zel::io::RawError> try_clone() const ZEL_LINK("_ZN3zel3sys2fs4unix3dir3Dir9try_cloneE");

private:
    explicit Dir(fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    fd::unix_::FileDesc fd_;
};

// Dir { fd: N, path: "...", read: .., write: .. }, built as a file's.
ZEL_API fmt::Result debug_dir(const Dir* d, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys2fs4unix3dir74_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..dir..Dir$GT$3fmtE");
}  // namespace dir

// Owner and group changes; an absent one stays as it is (-1).
ZEL_API RawIoResult<Unit> chown(path::Path p, Option<u32> uid, Option<u32> gid) ZEL_LINK("_ZN3zel3sys2fs4unix5chownE");
ZEL_API RawIoResult<Unit> lchown(path::Path p, Option<u32> uid, Option<u32> gid)
    ZEL_LINK("_ZN3zel3sys2fs4unix6lchownE");
ZEL_API RawIoResult<Unit> fchown(i32 fd, Option<u32> uid, Option<u32> gid) ZEL_LINK("_ZN3zel3sys2fs4unix6fchownE");
ZEL_API RawIoResult<Unit> chroot(path::Path p) ZEL_LINK("_ZN3zel3sys2fs4unix6chrootE");
ZEL_API RawIoResult<Unit> mkfifo(path::Path p, u32 mode) ZEL_LINK("_ZN3zel3sys2fs4unix6mkfifoE");

}  // namespace zel::sys::fs::unix_

namespace zel::fmt {
// A listing shows the path it lists; an entry its full path:
// DirEntry("/tmp/x/name").
template <> struct Debug<sys::fs::unix_::ReadDir> {
    static Result fmt(const sys::fs::unix_::ReadDir& r, Formatter& f) {
        path::Path root = r.root();
        return path::debug_path(&root, &f);
    }
};
template <> struct Debug<sys::fs::unix_::dir::Dir> {
    static constexpr auto fn = &sys::fs::unix_::dir::debug_dir;
};
template <> struct Debug<sys::fs::unix_::DirEntry> {
    static Result fmt(const sys::fs::unix_::DirEntry& e, Formatter& f) {
        path::PathBuf p = e.path();
        return f.debug_tuple_field1_finish("DirEntry", debug_value(p));
    }
};
}  // namespace zel::fmt
