/*
 * Lists, creates and removes directories, works relative to an open directory descriptor, and
 * changes owners, the root directory and FIFOs through direct system calls. Path functions turn
 * the path into a C string first and run the call inside the callback, where cvt_unit or an
 * explicit test of -1 turns errno into an Error. A listing shares one counted stream: each entry
 * takes a reference, so the stream outlives the iterator while an entry still needs it. Recursive
 * removal keeps its own stack of levels and goes through directory descriptors, so a directory is
 * removed only after its entries have been read to the end.
 */
#include "zel/system/sys/fs/unix/dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "zel/base/panic/panic.hpp"
#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/pal/unix/abort.hpp"

namespace zel::sys::fs::unix_ {

using small_c_string::run_path_with_cstr;
using zel::io::Error;
using zel::io::ErrorKind;

namespace {

// Reads errno, so r must come straight from the system call with nothing in between that could
// overwrite it.
IoResult<Unit> cvt_unit(int r) {
    if (r == -1) return IoResult<Unit>::err(Error::last_os_error());
    return zel::io::ok();
}

// Closing a stream: an interrupted close has closed it all the same;
// anything else means the stream was not what it should be.
void close_stream(DIR* d) {
    if (::closedir(d) == -1 && errno != EINTR) {
        Error e = Error::last_os_error();
        ZEL_PANIC("unexpected error during closedir: {:?}", e);
    }
}

// Adds O_CLOEXEC for every caller and repeats only on EINTR; any other failure comes back as -1
// with errno intact for the caller to read. The mode matters only when the flags let the call
// create a file.
int openat_retry(int dirfd, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = ::openat64(dirfd, name, flags | O_CLOEXEC, mode);
        if (fd != -1 || errno != EINTR) return fd;
    }
}

}  // namespace

namespace {
// The exported acquire goes through the symbol table; the listing's own
// calls, one per entry, need not.
inline InnerReadDir* add_ref(InnerReadDir* d) {
    // A count that overflows could free a live stream.
    if (d->refs.fetch_add(1, std::memory_order_relaxed) > static_cast<usize>(LLONG_MAX))
        ::zel::sys::pal::unix_::abort_internal();
    return d;
}
}  // namespace

// The caller must already hold a reference. That is why the relaxed increment is enough: the
// object cannot be freed meanwhile, and nothing needs to be published by gaining another holder.
InnerReadDir* InnerReadDir::acquire(InnerReadDir* d) { return add_ref(d); }

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
// release decrement and the acquire load after it make the other holders' earlier uses of the
// stream happen before it is closed and freed.
void InnerReadDir::release(InnerReadDir* d) {
    if (d->refs.fetch_sub(1, std::memory_order_release) != 1) return;
    (void)d->refs.load(std::memory_order_acquire);
    close_stream(d->dirp);
    delete d;
}

// Gives the next entry, an error, or None at the end. Both the end and an error set end_, so after
// one error the following calls give None instead of reading the stream again.
Option<IoResult<DirEntry>> ReadDir::next() {
    using R = IoResult<DirEntry>;
    if (end_) return None;
    for (;;) {
        // readdir64 returns null both at the end and on failure, and leaves errno alone at the
        // end. Only clearing it before each call tells the two apart.
        errno = 0;
        struct dirent64* e = ::readdir64(inner_->dirp);
        if (e == nullptr) {
            end_ = true;
            if (errno != 0) return Option<R>(R::err(Error::last_os_error()));
            return None;
        }
        const char* n = e->d_name;
        // Skips exactly "." and "..": "..." has a third character and ".git" a second one that is
        // not a dot, so both are returned.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        usize len = __builtin_strlen(n);
        return Option<R>(R::ok(DirEntry(add_ref(inner_), n, len, e->d_ino, e->d_type)));
    }
}

// Looks the name up relative to the stream's own descriptor, so the result does not depend on the
// directory's path or the working directory. A symbolic link is described itself, not its target.
RawIoResult<FileAttr> DirEntry::metadata() const {
    int fd = ::dirfd(dir_->dirp);
    if (fd == -1) return IoResult<FileAttr>::err(Error::last_os_error());
    Option<RawIoResult<FileAttr>> r = try_statx(fd, name_cstr(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT);
    if (r.is_some()) return r.take();
    // Without statx the record comes from fstatat64, which has no birth time, so statx_extra stays
    // unset and created() reports an error.
    FileAttr a{};
    if (::fstatat64(fd, name_cstr(), &a.stat, AT_SYMLINK_NOFOLLOW) == -1)
        return IoResult<FileAttr>::err(Error::last_os_error());
    return IoResult<FileAttr>::ok(a);
}

// The kernel takes the umask bits out of the mode: 0777 under a umask of 022 creates 0755.
RawIoResult<Unit> DirBuilder::mkdir(path::Path p) const {
    u32 m = mode;
    return run_path_with_cstr<Unit>(p, [m](const char* c) { return cvt_unit(::mkdir(c, static_cast<mode_t>(m))); });
}

namespace remove_dir_impl {
namespace {

// One directory of the walk: its name relative to the level above, its
// stream while open, and, once the stream was given up, its identity.
struct Level {
    vec::Vec<u8> name;  // with its NUL
    DIR* dirp = nullptr;
    // Filled in by push when it gives up the stream and compared in reopen. Both are needed, as an
    // inode number is unique only within one device.
    dev_t dev = 0;
    ino64_t ino = 0;
};

const char* cname(const Level& l) { return reinterpret_cast<const char*>(l.name.data()); }

// The name readdir64 returns lives in the stream's buffer and can be overwritten by the next read,
// while a level needs its name until it is removed. The NUL is copied too, so "abc" takes 4 bytes.
vec::Vec<u8> copy_name(const char* n) {
    usize len = __builtin_strlen(n);
    vec::Vec<u8> v = vec::Vec<u8>::with_capacity(len + 1);
    v.extend_from_slice(Slice<const u8>(reinterpret_cast<const u8*>(n), len + 1));
    return v;
}

// Depth-first removal with a stack on the heap, so a deep tree does not use up the call stack. The
// open levels are always an unbroken run at the deep end, open_ counts them, and the deepest is
// open whenever step runs. For a root holding file "a" and then an empty "sub": "a" is unlinked,
// "sub" is pushed, found at its end and removed through the root's descriptor, then the root is
// read to its end and removed.
class Walk {
public:
    // Streams are left here only after an error; a completed walk has emptied the stack.
    ~Walk() {
        for (usize i = 0; i < levels_.len(); ++i)
            if (levels_[i].dirp != nullptr) close_stream(levels_[i].dirp);
    }

    // Stops at the first error that is not tolerated; what was removed before it stays removed.
    // The loop ends when finish_top has taken level 0 off the stack.
    IoResult<Unit> run(const char* root) {
        // Without a level above, a link or non-directory at the root is an
        // error (the caller has removed a link already).
        int fd = openat_retry(AT_FDCWD, root, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
        if (fd == -1) return IoResult<Unit>::err(Error::last_os_error());
        // push takes over fd in either case: the stream owns it once fdopendir succeeds, and a
        // failure there closes it.
        IoResult<Unit> pushed = push(copy_name(root), fd);
        if (pushed.is_err()) return pushed;
        while (levels_.len() != 0) {
            IoResult<Unit> r = step();
            if (r.is_err()) return r;
        }
        return zel::io::ok();
    }

private:
    vec::Vec<Level> levels_;
    usize open_ = 0;

    // The descriptor a level's name is relative to. For a level other than the root, the one above
    // must be open, which finish_top sees to before it asks.
    int parent_fd(usize i) const { return i == 0 ? AT_FDCWD : ::dirfd(levels_[i - 1].dirp); }

    IoResult<Unit> push(vec::Vec<u8> name, int fd) {
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            // The error is taken before close, which could change errno.
            Error e = Error::last_os_error();
            ::close(fd);
            return IoResult<Unit>::err(std::move(e));
        }
        Level l;
        l.name = std::move(name);
        l.dirp = d;
        levels_.push(std::move(l));
        ++open_;
        // Keep the number of open levels bounded: give up the stream of the
        // oldest open level, remembering which directory it was.
        if (open_ > OPEN_LEVELS) {
            // With open_ just one over the limit, this index is the first of the open run. If
            // OPEN_LEVELS were 4, the fifth push would make the length 5 and give up index 5 - 1 -
            // 4 = 0.
            Level& old = levels_[levels_.len() - 1 - OPEN_LEVELS];
            struct stat64 st;
            // The identity must be read while the descriptor is still open. On failure the new
            // level is already on the stack, so the destructor closes its stream.
            if (::fstat64(::dirfd(old.dirp), &st) == -1) return IoResult<Unit>::err(Error::last_os_error());
            old.dev = st.st_dev;
            old.ino = st.st_ino;
            close_stream(old.dirp);
            old.dirp = nullptr;
            --open_;
        }
        return zel::io::ok();
    }

    // Reopens level i (closed) through ".." of level i + 1 (open); it must
    // still be the same directory, else the tree was moved under the walk.
    IoResult<Unit> reopen(usize i) {
        Level& l = levels_[i];
        // Going up by ".." works even when the levels further up are closed as well and there is
        // no descriptor to open the name from.
        int fd = openat_retry(::dirfd(levels_[i + 1].dirp), "..", O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
        if (fd == -1) return IoResult<Unit>::err(Error::last_os_error());
        struct stat64 st;
        if (::fstat64(fd, &st) == -1) {
            Error e = Error::last_os_error();
            ::close(fd);
            return IoResult<Unit>::err(std::move(e));
        }
        // ".." leads to wherever the child is now. Were the child moved elsewhere during the walk,
        // going on would delete entries of an unrelated directory, so a mismatch ends the walk
        // with ENOENT.
        if (st.st_dev != l.dev || st.st_ino != l.ino) {
            ::close(fd);
            return IoResult<Unit>::err(Error::from_raw_os_error(ENOENT));
        }
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            Error e = Error::last_os_error();
            ::close(fd);
            return IoResult<Unit>::err(std::move(e));
        }
        // The new stream starts from the beginning again. That does no harm, because the entries
        // handled earlier are gone from the directory.
        l.dirp = d;
        ++open_;
        return zel::io::ok();
    }

    // One entry of the deepest level, or that level's end.
    IoResult<Unit> step() {
        usize top = levels_.len() - 1;
        DIR* d = levels_[top].dirp;
        for (;;) {
            errno = 0;
            struct dirent64* e = ::readdir64(d);
            if (e == nullptr) {
                if (errno != 0) return IoResult<Unit>::err(Error::last_os_error());
                return finish_top();
            }
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            int fd = ::dirfd(d);
            // Some file systems report DT_UNKNOWN; such an entry goes on to the open below, which
            // finds out whether it is a directory.
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
                // ENOENT counts as success here and below: the name is already gone, which is what
                // the walk wants.
                if (::unlinkat(fd, n, 0) == -1 && errno != ENOENT) return IoResult<Unit>::err(Error::last_os_error());
                continue;
            }
            // The type from the listing may be out of date. O_NOFOLLOW and O_DIRECTORY make the
            // kernel check again while opening, so a link put in the directory's place is not
            // entered.
            int child = openat_retry(fd, n, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
            if (child == -1) {
                int err = errno;
                // Not a directory, or became a link: the name itself goes.
                if (err == ELOOP || err == ENOTDIR) {
                    if (::unlinkat(fd, n, 0) == -1 && errno != ENOENT)
                        return IoResult<Unit>::err(Error::last_os_error());
                    continue;
                }
                if (err == ENOENT) continue;
                return IoResult<Unit>::err(Error::from_raw_os_error(err));
            }
            return push(copy_name(n), child);
        }
    }

    // The deepest level is empty: close it and remove it from its parent.
    IoResult<Unit> finish_top() {
        usize top = levels_.len() - 1;
        // Must come before the top is closed, because reopen reaches the parent through the top's
        // descriptor.
        if (top != 0 && levels_[top - 1].dirp == nullptr) {
            IoResult<Unit> r = reopen(top - 1);
            if (r.is_err()) return r;
        }
        close_stream(levels_[top].dirp);
        levels_[top].dirp = nullptr;
        --open_;
        int pfd = parent_fd(top);
        int r = ::unlinkat(pfd, cname(levels_[top]), AT_REMOVEDIR);
        // Kept before truncate, which frees the level's name and may change errno. The level
        // leaves the stack even when the removal failed, for example with ENOTEMPTY because
        // something was added meanwhile.
        int err = errno;
        levels_.truncate(top);
        if (r == -1 && err != ENOENT) return IoResult<Unit>::err(Error::from_raw_os_error(err));
        return zel::io::ok();
    }
};

}  // namespace

RawIoResult<Unit> remove_dir_all_modern(const char* p) {
    Walk w;
    return w.run(p);
}

}  // namespace remove_dir_impl

namespace dir {

namespace {
// The flags of the options, their checks first.
IoResult<int> flags_of(const OpenOptions& o) {
    IoResult<i32> access = o.get_access_mode();
    if (access.is_err()) return access;
    IoResult<i32> creation = o.get_creation_mode();
    if (creation.is_err()) return creation;
    // The access bits of custom_flags are masked out, so they cannot change what read and write
    // asked for: a custom O_RDWR adds nothing to a read-only open.
    return IoResult<int>::ok(access.value() | creation.value() | (o.custom_flags & ~O_ACCMODE));
}
}  // namespace

// The options are checked before the path is converted, so a bad combination fails without a
// system call. O_DIRECTORY makes the open of anything but a directory fail with ENOTDIR.
zel::Result<Dir::Raw, zel::io::RawError> Dir::open(path::Path p, const OpenOptions& opts) {
    IoResult<int> fl = flags_of(opts);
    if (fl.is_err()) return IoResult<Dir>::err(std::move(fl.error()));
    int flags = fl.value();
    return run_path_with_cstr<Dir>(p, [flags](const char* c) -> IoResult<Dir> {
        int fd = openat_retry(AT_FDCWD, c, flags | O_DIRECTORY);
        if (fd == -1) return IoResult<Dir>::err(Error::last_os_error());
        return IoResult<Dir>::ok(Dir::from_raw(fd));
    });
}

// An O_PATH descriptor serves as a base for the calls relative to a directory and needs no read
// permission on it, but its entries cannot be read through it.
zel::Result<Dir::Raw, zel::io::RawError> Dir::open_for_traversal(path::Path p) {
    return run_path_with_cstr<Dir>(p, [](const char* c) -> IoResult<Dir> {
        int fd = openat_retry(AT_FDCWD, c, O_PATH | O_DIRECTORY);
        if (fd == -1) return IoResult<Dir>::err(Error::last_os_error());
        return IoResult<Dir>::ok(Dir::from_raw(fd));
    });
}

// The name is resolved from this directory, not the working directory; an absolute name ignores
// the base, as openat defines. opts.mode applies only if the file is created, less the umask.
RawIoResult<File> Dir::open_file(path::Path name, const OpenOptions& opts) const {
    IoResult<int> fl = flags_of(opts);
    if (fl.is_err()) return IoResult<File>::err(std::move(fl.error()));
    int flags = fl.value();
    u32 mode = opts.mode;
    int base = fd_.as_raw_fd();
    return run_path_with_cstr<File>(name, [=](const char* c) -> IoResult<File> {
        int fd = openat_retry(base, c, flags, static_cast<mode_t>(mode));
        if (fd == -1) return IoResult<File>::err(Error::last_os_error());
        return IoResult<File>::ok(File::from_raw(fd));
    });
}

zel::Result<Dir::Raw, zel::io::RawError> Dir::open_dir(path::Path name, const OpenOptions& opts) const {
    IoResult<int> fl = flags_of(opts);
    if (fl.is_err()) return IoResult<Dir>::err(std::move(fl.error()));
    int flags = fl.value();
    int base = fd_.as_raw_fd();
    return run_path_with_cstr<Dir>(name, [=](const char* c) -> IoResult<Dir> {
        int fd = openat_retry(base, c, flags | O_DIRECTORY);
        if (fd == -1) return IoResult<Dir>::err(Error::last_os_error());
        return IoResult<Dir>::ok(Dir::from_raw(fd));
    });
}

// Asks for 0777 and leaves it to the umask to narrow that.
RawIoResult<Unit> Dir::create_dir(path::Path name) const {
    int base = fd_.as_raw_fd();
    return run_path_with_cstr<Unit>(name, [=](const char* c) { return cvt_unit(::mkdirat(base, c, 0777)); });
}

// With flags of 0 unlinkat acts like unlink: a symbolic link is removed itself, and a directory is
// refused.
RawIoResult<Unit> Dir::remove_file(path::Path name) const {
    int base = fd_.as_raw_fd();
    return run_path_with_cstr<Unit>(name, [=](const char* c) { return cvt_unit(::unlinkat(base, c, 0)); });
}

// AT_REMOVEDIR turns the same call into rmdir, so the directory must be empty.
RawIoResult<Unit> Dir::remove_dir(path::Path name) const {
    int base = fd_.as_raw_fd();
    return run_path_with_cstr<Unit>(name, [=](const char* c) { return cvt_unit(::unlinkat(base, c, AT_REMOVEDIR)); });
}

// The conversions are nested because both C strings must be alive at the moment of renameat. Each
// name is resolved from its own directory, and both must lie on the same file system, else the
// call fails with EXDEV.
RawIoResult<Unit> Dir::rename(path::Path name, const Dir& to, path::Path new_name) const {
    int from_fd = fd_.as_raw_fd();
    int to_fd = to.fd_.as_raw_fd();
    return run_path_with_cstr<Unit>(name, [=](const char* a) {
        return run_path_with_cstr<Unit>(new_name,
                                        [=](const char* b) { return cvt_unit(::renameat(from_fd, a, to_fd, b)); });
    });
}

zel::Result<Dir::Raw, zel::io::RawError> Dir::try_clone() const {
    // Takes the lowest free number from 3 up, so the copy never lands on a standard stream that
    // happens to be closed. Both descriptors share one open file description, and with it the read
    // position.
    int fd = ::fcntl(fd_.as_raw_fd(), F_DUPFD_CLOEXEC, 3);
    if (fd == -1) return IoResult<Dir>::err(Error::last_os_error());
    return IoResult<Dir>::ok(Dir::from_raw(fd));
}

fmt::Result debug_dir(const Dir* d, fmt::Formatter* f) { return debug_fd_named("Dir", d->as_raw_fd(), f); }

}  // namespace dir

namespace {
// An id of -1 tells the chown family to leave that owner or group alone. A given value of
// 4294967295 converts to the same id and so also changes nothing.
uid_t id_or_unchanged(Option<u32> v) {
    return v.is_some() ? static_cast<uid_t>(v.value_unchecked()) : static_cast<uid_t>(-1);
}
}  // namespace

// Follows a final symbolic link and changes its target; lchown changes the link itself.
RawIoResult<Unit> chown(path::Path p, Option<u32> uid, Option<u32> gid) {
    return run_path_with_cstr<Unit>(
        p, [=](const char* c) { return cvt_unit(::chown(c, id_or_unchanged(uid), id_or_unchanged(gid))); });
}

RawIoResult<Unit> lchown(path::Path p, Option<u32> uid, Option<u32> gid) {
    return run_path_with_cstr<Unit>(
        p, [=](const char* c) { return cvt_unit(::lchown(c, id_or_unchanged(uid), id_or_unchanged(gid))); });
}

RawIoResult<Unit> fchown(i32 fd, Option<u32> uid, Option<u32> gid) {
    return cvt_unit(::fchown(fd, id_or_unchanged(uid), id_or_unchanged(gid)));
}

// Leaves the working directory where it was, so relative paths still start there until the caller
// changes directory.
RawIoResult<Unit> chroot(path::Path p) {
    return run_path_with_cstr<Unit>(p, [](const char* c) { return cvt_unit(::chroot(c)); });
}

// The umask narrows the mode, and an existing name of any kind gives EEXIST.
RawIoResult<Unit> mkfifo(path::Path p, u32 mode) {
    return run_path_with_cstr<Unit>(p, [=](const char* c) { return cvt_unit(::mkfifo(c, static_cast<mode_t>(mode))); });
}

}  // namespace zel::sys::fs::unix_
