/*
 * Looks up file attributes, opens files and changes their length, mode, times and locks, by
 * descriptor or by path. Attribute lookups try statx first and share one process-wide byte that
 * records whether it works here; once it is known to be missing, they go directly to the older
 * stat calls. Opening first turns the options into flag bits and rejects contradictory ones before
 * any system call. Changes to a file go through two small helpers, one that repeats an interrupted
 * call and one that reports it. The rest formats files, modes and options for debugging, asking
 * the kernel for a descriptor's path and access mode.
 */
#include "zel/system/sys/fs/unix.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "zel/alloc_layer/io/error.hpp"
#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/num/error.hpp"
#include "zel/system/sys/io/error/unix.hpp"

namespace zel::sys::fs::unix_ {

// Relaxed access is enough because the byte guards no other data: a thread that still sees the
// unknown value merely probes for itself.
constinit std::atomic<u8> STATX_STATE{STATX_UNKNOWN};

using zel::io::Error;
using zel::io::ErrorKind;

namespace {

constexpr Str NEEDS_WRITE{"creating or truncating a file requires write or append access"};
constexpr Str NO_ACCESS{"must specify at least one of read, write, or append access"};
constexpr Str APPEND_TRUNCATE{"append and truncate cannot both be enabled"};

// Everything the stat record holds.
constexpr unsigned STATX_ALL_BASIC = 0xfff;

// Always the raw call: the C library's statx answers a kernel without the
// call by emulating it with fstatat (no birth time, nothing to tell the
// absence by), which would hide exactly what the state byte records.
int call_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, buf));
}

// statx reports device numbers as separate major and minor parts. makedev joins them, 8 and 1 into
// 0x801, so that st_dev and st_rdev have the same form as after a stat64 call and can be compared.
void fill_from_statx(const struct statx& s, FileAttr& a) {
    a.stat.st_dev = makedev(s.stx_dev_major, s.stx_dev_minor);
    a.stat.st_ino = s.stx_ino;
    a.stat.st_nlink = s.stx_nlink;
    a.stat.st_mode = s.stx_mode;
    a.stat.st_uid = s.stx_uid;
    a.stat.st_gid = s.stx_gid;
    a.stat.st_rdev = makedev(s.stx_rdev_major, s.stx_rdev_minor);
    a.stat.st_size = static_cast<off64_t>(s.stx_size);
    a.stat.st_blksize = static_cast<blksize_t>(s.stx_blksize);
    a.stat.st_blocks = static_cast<blkcnt64_t>(s.stx_blocks);
    a.stat.st_atim.tv_sec = s.stx_atime.tv_sec;
    a.stat.st_atim.tv_nsec = s.stx_atime.tv_nsec;
    a.stat.st_mtim.tv_sec = s.stx_mtime.tv_sec;
    a.stat.st_mtim.tv_nsec = s.stx_mtime.tv_nsec;
    a.stat.st_ctim.tv_sec = s.stx_ctime.tv_sec;
    a.stat.st_ctim.tv_nsec = s.stx_ctime.tv_nsec;
    // The kernel's mask is kept beside the birth time because it tells which fields were really
    // filled; a file system without birth times leaves that bit clear.
    a.statx_extra = StatxExtra{s.stx_mask, s.stx_btime.tv_sec, s.stx_btime.tv_nsec};
}

// statx into `out`: 0 when it holds the attributes, the errno value of a
// failure, or -1 when statx is unavailable and the caller falls back.
// Callers fill the result they return in place: the record is large, and
// its copies through layers of results showed beside the system call.
int statx_into(int dirfd, const char* path, int flags, FileAttr& out) {
    if (STATX_STATE.load(std::memory_order_relaxed) == STATX_UNAVAILABLE) return -1;
    // The kernel fills what it returns; no need to clear it first.
    struct statx buf;
    if (call_statx(dirfd, path, flags, STATX_ALL_BASIC, &buf) == 0) {
        if (STATX_STATE.load(std::memory_order_relaxed) == STATX_UNKNOWN)
            STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
        fill_from_statx(buf, out);
        return 0;
    }
    // The probe below overwrites errno, so the failure of the real call is saved first.
    int first = errno;
    // Once statx is known to work, a failure concerns the file and needs no probe. On a first call
    // for a missing file, first holds ENOENT, the probe faults with EFAULT, the state becomes
    // present and ENOENT is returned.
    if (STATX_STATE.load(std::memory_order_relaxed) == STATX_PRESENT) return first;
    // Unknown yet: a call with no buffer faults where statx exists; a
    // kernel or sandbox without it answers anything else.
    // (The raw call: the C library's declaration forbids the null pointers.)
    if (::syscall(SYS_statx, 0, nullptr, 0, STATX_ALL_BASIC, nullptr) == -1 && errno == EFAULT) {
        STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
        return first;
    }
    STATX_STATE.store(STATX_UNAVAILABLE, std::memory_order_relaxed);
    return -1;
}

// statx, else the stat-family call `fallback(struct stat64&)`, into
// `out`: 0, or the errno value of the failure.
template <typename F> int attr_into(int dirfd, const char* path, int flags, FileAttr& out, F fallback) {
    int e = statx_into(dirfd, path, flags, out);
    // Only a negative e leads to the fallback; an errno value such as ENOENT goes back without a
    // second lookup. The fallback fills out.stat alone, so the statx extras stay as the caller
    // initialised them.
    if (e < 0) e = fallback(out.stat) == -1 ? errno : 0;
    return e;
}

// The same for a path, built in the very result the caller receives.
template <typename F> RawIoResult<FileAttr> path_attr(path::Path p, int flags, F fallback) {
    // The result starts as a success with empty attributes, and a refers into it while the
    // callback runs. r may be replaced by an error only after that, when a is no longer used.
    RawIoResult<FileAttr> r = RawIoResult<FileAttr>::ok(FileAttr{});
    FileAttr& a = r.value_unchecked();
    IoResult<Unit> done = small_c_string::run_path_with_cstr<Unit>(p, [&](const char* c) -> IoResult<Unit> {
        int e = attr_into(AT_FDCWD, c, flags, a, [c, &fallback](struct stat64& st) { return fallback(c, &st); });
        if (e != 0) return IoResult<Unit>::err(Error::from_raw_os_error(e));
        return zel::io::ok();
    });
    if (done.is_err()) r = RawIoResult<FileAttr>::err(raw_form::into(done.error_unchecked()));
    return r;
}

}  // namespace

// None says that statx itself is unavailable, and the caller must use another call. A failure
// concerning the file comes back as an error inside the option.
Option<RawIoResult<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags) {
    using R = RawIoResult<FileAttr>;
    FileAttr a{};
    int e = statx_into(dirfd, path, flags, a);
    if (e < 0) return None;
    if (e != 0) return R::err(Error::from_raw_os_error(e));
    return R::ok(a);
}

RawIoResult<FileAttr> fd_metadata(i32 fd) {
    RawIoResult<FileAttr> r = RawIoResult<FileAttr>::ok(FileAttr{});
    // With AT_EMPTY_PATH and an empty path, statx describes the descriptor itself. The fallback
    // does the same through fstat64.
    int e = attr_into(fd, "", AT_EMPTY_PATH, r.value_unchecked(), [fd](struct stat64& st) { return ::fstat64(fd, &st); });
    if (e != 0) r = RawIoResult<FileAttr>::err(Error::from_raw_os_error(e));
    return r;
}

RawIoResult<FileAttr> stat(path::Path p) {
    // AT_SYMLINK_NOFOLLOW is absent, so a symbolic link is followed, as stat64 does in the
    // fallback.
    return path_attr(p, AT_STATX_SYNC_AS_STAT, [](const char* c, struct stat64* st) { return ::stat64(c, st); });
}

zel::io::IoResult<path::PathBuf> readlink(path::Path p) {
    return small_c_string::run_path_with_cstr<path::PathBuf>(p, [](const char* c) -> IoResult<path::PathBuf> {
        vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(256);
        for (;;) {
            usize cap = buf.capacity();
            ssize_t n = ::readlink(c, reinterpret_cast<char*>(buf.data()), cap);
            if (n == -1) return IoResult<path::PathBuf>::err(zel::io::Error::last_os_error());
            // A full buffer may have cut the target short.
            if (static_cast<usize>(n) < cap) {
                // readlink writes no terminating zero, so the length comes from its return value
                // alone.
                buf.set_len(static_cast<usize>(n));
                return IoResult<path::PathBuf>::ok(path::PathBuf::from_vec(vec::Vec<u8>::from(buf.as_slice())));
            }
            // The length is still 0, so this asks for more room than cap in total. A target of 300
            // bytes fills a buffer of 256, at least 257 bytes are reserved, and the link is read
            // again from the start.
            buf.reserve(cap + 1);
        }
    });
}

RawIoResult<FileAttr> lstat(path::Path p) {
    return path_attr(p, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                     [](const char* c, struct stat64* st) { return ::lstat64(c, st); });
}

RawIoResult<i32> OpenOptions::get_access_mode() const {
    // Without any access mode the call fails in either case; the first message is chosen when the
    // caller evidently wanted to create or truncate.
    if (!read && !write && !append) {
        if (truncate || create || create_new)
            return IoResult<i32>::err(Error::new_(ErrorKind::InvalidInput, NEEDS_WRITE));
        return IoResult<i32>::err(Error::new_(ErrorKind::InvalidInput, NO_ACCESS));
    }
    // Only read is set here, and reading alone does not allow creating or truncating.
    if (!write && !append && (truncate || create || create_new))
        return IoResult<i32>::err(Error::new_(ErrorKind::InvalidInput, NEEDS_WRITE));
    // create_new is let through because the file is then new and empty, and get_creation_mode
    // drops the truncate flag for it.
    if (append && truncate && !create_new)
        return IoResult<i32>::err(Error::new_(ErrorKind::InvalidInput, APPEND_TRUNCATE));
    // append decides before write: write with append gives O_WRONLY | O_APPEND, read with append
    // gives O_RDWR | O_APPEND.
    if (append) return IoResult<i32>::ok((read ? O_RDWR : O_WRONLY) | O_APPEND);
    if (read && write) return IoResult<i32>::ok(O_RDWR);
    return IoResult<i32>::ok(read ? O_RDONLY : O_WRONLY);
}

RawIoResult<i32> OpenOptions::get_creation_mode() const {
    // O_EXCL makes open fail when the name already exists. create and truncate are ignored in this
    // case.
    if (create_new) return IoResult<i32>::ok(O_CREAT | O_EXCL);
    return IoResult<i32>::ok((create ? O_CREAT : 0) | (truncate ? O_TRUNC : 0));
}

RawIoResult<File> File::open_c(const char* path, OpenOptions opts) {
    IoResult<i32> access = opts.get_access_mode();
    if (access.is_err()) return IoResult<File>::err(std::move(access.error()));
    IoResult<i32> creation = opts.get_creation_mode();
    if (creation.is_err()) return IoResult<File>::err(std::move(creation.error()));
    // The access bits are masked out of the custom flags, so they cannot override the mode
    // computed above: O_RDWR | O_NONBLOCK there adds only O_NONBLOCK. O_CLOEXEC is added to every
    // open.
    int flags = access.value() | creation.value() | (opts.custom_flags & ~O_ACCMODE) | O_CLOEXEC;
    for (;;) {
        int fd = ::open64(path, flags, static_cast<mode_t>(opts.mode));
        if (fd >= 0) return IoResult<File>::ok(File(fd::unix_::FileDesc::from_raw_fd(fd)));
        Error e = Error::last_os_error();
        if (!e.is_interrupted()) return IoResult<File>::err(std::move(e));
    }
}

fmt::Result debug_open_options(const OpenOptions* o, fmt::Formatter* f) {
    Mode mode{o->mode};
    auto s = f->debug_struct("OpenOptions");
    s.field("read", fmt::debug_value(o->read));
    s.field("write", fmt::debug_value(o->write));
    s.field("append", fmt::debug_value(o->append));
    s.field("truncate", fmt::debug_value(o->truncate));
    s.field("create", fmt::debug_value(o->create));
    s.field("create_new", fmt::debug_value(o->create_new));
    s.field("custom_flags", fmt::debug_value(o->custom_flags));
    s.field("mode", fmt::debug_value(mode));
    return s.finish();
}

fmt::Result debug_mode(const Mode* m, fmt::Formatter* f) {
    // "0o", at least six octal digits, " (", type letter, nine permission
    // letters, ")": 11 digits hold any 32-bit word.
    u8 buf[2 + 11 + 2 + 10 + 1];
    usize n = 0;
    buf[n++] = '0';
    buf[n++] = 'o';
    u8 digits[11];
    usize nd = 0;
    // The digits come out lowest first and are reversed by the next loop. The test on nd pads to
    // six: 0644 prints as 0o000644, while 0100644 already has six digits.
    for (u32 v = m->mode; v != 0 || nd < 6; v >>= 3) digits[nd++] = static_cast<u8>('0' + (v & 7));
    while (nd > 0) buf[n++] = digits[--nd];
    u32 mode = m->mode;
    u8 type = 0;
    switch (mode & S_IFMT) {
        case S_IFLNK: type = 'l'; break;
        case S_IFREG: type = '-'; break;
        case S_IFBLK: type = 'b'; break;
        case S_IFIFO: type = 'p'; break;
        case S_IFCHR: type = 'c'; break;
        case S_IFDIR: type = 'd'; break;
        default: break;
    }
    // Bits without a known file type, such as bare permissions, are printed as the number alone.
    if (type != 0) {
        buf[n++] = ' ';
        buf[n++] = '(';
        buf[n++] = type;
        static constexpr u8 letters[3] = {'r', 'w', 'x'};
        // Bit 8 is the owner's r, bit 7 the owner's w and bit 6 the owner's x; the pattern repeats
        // for group and others.
        for (int i = 8; i >= 0; --i) buf[n++] = (mode >> i) & 1 ? letters[(8 - i) % 3] : '-';
        // The execute letters of owner and group show set-id, the others'
        // of a directory the sticky bit.
        auto special = [&](usize at, bool bit, u8 with_x, u8 without_x) {
            if (bit) buf[at] = buf[at] == 'x' ? with_x : without_x;
        };
        // n now stands just after the ninth letter, so these are the execute places of owner,
        // group and others. Mode 0104755 shows as -rwsr-xr-x, and 0104644, without the execute
        // bit, as -rwSr--r--.
        usize x0 = n - 7, x1 = n - 4, x2 = n - 1;
        special(x0, mode & S_ISUID, 's', 'S');
        special(x1, mode & S_ISGID, 's', 'S');
        if (type == 'd') special(x2, mode & S_ISVTX, 't', 'T');
        buf[n++] = ')';
    }
    return f->write_str(Str(reinterpret_cast<const char*>(buf), n));
}

// The offset belongs to the open file, so duplicates of the descriptor move with it. A pipe or
// socket has none, and the call fails.
RawIoResult<u64> File::seek(zel::io::SeekFrom pos) const {
    int whence = SEEK_SET;
    switch (pos.whence) {
        case zel::io::SeekFrom::Whence::Start: whence = SEEK_SET; break;
        case zel::io::SeekFrom::Whence::End: whence = SEEK_END; break;
        case zel::io::SeekFrom::Whence::Current: whence = SEEK_CUR; break;
    }
    off64_t r = ::lseek64(fd_.as_raw_fd(), static_cast<off64_t>(pos.offset), whence);
    if (r == -1) return IoResult<u64>::err(Error::last_os_error());
    return IoResult<u64>::ok(static_cast<u64>(r));
}

RawIoResult<u64> File::stream_len() const {
    IoResult<FileAttr> a = file_attr();
    if (a.is_err()) return IoResult<u64>::err(std::move(a.error()));
    if (a.value().size() != 0) return IoResult<u64>::ok(a.value().size());
    // Special files report 0: ask the descriptor itself.
    IoResult<u64> here = stream_position();
    if (here.is_err()) return here;
    // Seeking to the end yields the length but moves the offset, which is why the position was
    // taken first. An empty regular file comes this way too.
    IoResult<u64> end = seek(zel::io::SeekFrom::end(0));
    if (end.is_err()) return end;
    if (end.value() != here.value()) {
        // If the old position cannot be restored, the caller gets that error and not the length.
        IoResult<u64> back = seek(zel::io::SeekFrom::start(here.value()));
        if (back.is_err()) return back;
    }
    return end;
}

namespace {

// The syscall wrappers' -1 as an error, retried while interrupted.
template <typename F> IoResult<Unit> retry_unit(F&& call) {
    // The call must be repeatable with the same arguments, since it runs again after each
    // interruption.
    for (;;) {
        if (call() != -1) return zel::io::ok();
        Error e = Error::last_os_error();
        if (!e.is_interrupted()) return zel::io::err<Unit>(std::move(e));
    }
}
// An interruption is passed on here. For the waiting locks this means that a signal which breaks
// off the wait reaches the caller as an error.
template <typename F> IoResult<Unit> once_unit(F&& call) {
    if (call() != -1) return zel::io::ok();
    return zel::io::err<Unit>(Error::last_os_error());
}

}  // namespace

RawIoResult<Unit> File::truncate(u64 size) const {
    // ftruncate64 takes a signed length, and a size of 2^63 would turn negative in the cast.
    // INT64_MAX itself still passes.
    if (size > static_cast<u64>(INT64_MAX))
        return zel::io::err<Unit>(zel::io::error::new_custom(ErrorKind::InvalidInput, ::zel::num::TryFromIntError{::zel::num::IntErrorKind::PosOverflow}));
    i32 fd = fd_.as_raw_fd();
    return retry_unit([&] { return ::ftruncate64(fd, static_cast<off64_t>(size)); });
}

RawIoResult<Unit> File::fsync() const {
    i32 fd = fd_.as_raw_fd();
    return retry_unit([&] { return ::fsync(fd); });
}

RawIoResult<Unit> File::datasync() const {
    i32 fd = fd_.as_raw_fd();
    // fdatasync may leave out metadata that is not needed to read the data back, such as the
    // modification time; fsync writes that as well.
    return retry_unit([&] { return ::fdatasync(fd); });
}

RawIoResult<Unit> File::set_permissions(FilePermissions perm) const {
    i32 fd = fd_.as_raw_fd();
    return retry_unit([&] { return ::fchmod(fd, static_cast<mode_t>(perm.mode)); });
}

namespace {
struct timespec to_utime(const Option<pal::unix_::time::Timespec>& t) {
    struct timespec ts {};
    if (t.is_none()) {
        // UTIME_OMIT tells the kernel to leave this time as it is and to ignore tv_sec. A zero
        // timespec would instead set the time to 1970.
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    ts.tv_sec = static_cast<time_t>(t.value_unchecked().tv_sec);
    ts.tv_nsec = static_cast<long>(t.value_unchecked().tv_nsec);
    return ts;
}
}  // namespace

RawIoResult<Unit> File::set_times(FileTimes times) const {
    // futimens expects the access time first and the modification time second.
    struct timespec ts[2] = {to_utime(times.accessed), to_utime(times.modified)};
    i32 fd = fd_.as_raw_fd();
    return once_unit([&] { return ::futimens(fd, ts); });
}

// flock ties the lock to the open file: duplicates of the descriptor share it, while a second open
// of the same file competes for it, even within one process. The call waits until the lock is
// free.
RawIoResult<Unit> File::lock() const {
    i32 fd = fd_.as_raw_fd();
    return once_unit([&] { return ::flock(fd, LOCK_EX); });
}
RawIoResult<Unit> File::lock_shared() const {
    i32 fd = fd_.as_raw_fd();
    return once_unit([&] { return ::flock(fd, LOCK_SH); });
}
RawIoResult<Unit> File::try_lock() const {
    i32 fd = fd_.as_raw_fd();
    // LOCK_NB makes flock fail at once with EWOULDBLOCK when another holder is in the way.
    return once_unit([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}
RawIoResult<Unit> File::try_lock_shared() const {
    i32 fd = fd_.as_raw_fd();
    return once_unit([&] { return ::flock(fd, LOCK_SH | LOCK_NB); });
}
RawIoResult<Unit> File::unlock() const {
    i32 fd = fd_.as_raw_fd();
    return once_unit([&] { return ::flock(fd, LOCK_UN); });
}

// Fields that cannot be found out are left out, so a closed or invalid descriptor still prints
// with its number.
fmt::Result debug_fd_named(Str name_of_type, i32 fd, fmt::Formatter* f) {
    auto s = f->debug_struct(name_of_type);
    s.field("fd", fmt::debug_value(fd));
    // "/proc/self/fd/" and up to 10 digits.
    char name[14 + 11 + 1] = "/proc/self/fd/";
    usize n = 14;
    char digits[11];
    usize nd = 0;
    // The test on nd makes descriptor 0 print one digit. For 12 the loop stores 2 and then 1, and
    // the next loop appends them in reverse.
    for (u32 v = static_cast<u32>(fd); v != 0 || nd == 0; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
    while (nd > 0) name[n++] = digits[--nd];
    IoResult<path::PathBuf> p = readlink(path::Path(Str(name, n)));
    if (p.is_ok()) s.field("path", fmt::debug_value(p.value()));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        bool read = false, write = false, known = true;
        switch (flags & O_ACCMODE) {
            case O_RDONLY: read = true; break;
            case O_WRONLY: write = true; break;
            case O_RDWR: read = write = true; break;
            // The access bits can hold a fourth value that is none of the three modes; read and
            // write are then not shown.
            default: known = false; break;
        }
        if (known) {
            s.field("read", fmt::debug_value(read));
            s.field("write", fmt::debug_value(write));
        }
    }
    return s.finish();
}

fmt::Result debug_file(const File* file, fmt::Formatter* f) { return debug_fd_named("File", file->as_raw_fd(), f); }

fmt::Result debug_file_type(const FileType* t, fmt::Formatter* f) {
    Mode m{t->mode};
    return f->debug_struct_field1_finish("FileType", "mode", fmt::debug_value(m));
}

fmt::Result debug_file_permissions(const FilePermissions* p, fmt::Formatter* f) {
    Mode m{p->mode};
    return f->debug_struct_field1_finish("FilePermissions", "mode", fmt::debug_value(m));
}

RawIoResult<Unit> set_permissions(path::Path p, FilePermissions perm) {
    // chmod follows symbolic links, so the mode of the target changes.
    return small_c_string::run_path_with_cstr<Unit>(
        p, [&](const char* c) { return retry_unit([&] { return ::chmod(c, static_cast<mode_t>(perm.mode)); }); });
}

RawIoResult<Unit> set_permissions_nofollow(path::Path p, FilePermissions perm) {
    return small_c_string::run_path_with_cstr<Unit>(p, [&](const char* c) -> IoResult<Unit> {
        IoResult<Unit> r =
            retry_unit([&] { return ::fchmodat(AT_FDCWD, c, static_cast<mode_t>(perm.mode), AT_SYMLINK_NOFOLLOW); });
        // Only an unsupported call leads to the second way; any other failure is final.
        if (r.is_ok() || r.error().kind() != ErrorKind::Unsupported) return r;
        // Without the call's support: through a descriptor of the file
        // itself. Non-blocking and without a controlling terminal, so that
        // opening a FIFO or a device neither waits nor has an effect.
        OpenOptions o;
        o.read = true;
        // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, and the FilesystemLoop test
        // below depends on that.
        o.custom_flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        IoResult<File> f = File::open_c(c, o);
        IoResult<Unit> second =
            f.is_ok() ? IoResult<Unit>(f.value().set_permissions(perm)) : zel::io::err<Unit>(std::move(f.error()));
        if (second.is_ok()) return second;
        // A symbolic link: its mode cannot change, which fchmodat said.
        if (second.error().kind() == ErrorKind::FilesystemLoop) return r;
        return second;
    });
}

namespace {
IoResult<Unit> utimens_path(path::Path p, const FileTimes& times, int flags) {
    // Both times are converted before the path, and the array outlives the callback that uses it.
    struct timespec ts[2] = {to_utime(times.accessed), to_utime(times.modified)};
    return small_c_string::run_path_with_cstr<Unit>(
        p, [&](const char* c) { return once_unit([&] { return ::utimensat(AT_FDCWD, c, ts, flags); }); });
}
}  // namespace

// Flags of 0 follow a symbolic link and set the times of its target; the variant below changes the
// link itself.
RawIoResult<Unit> set_times(path::Path p, FileTimes times) { return utimens_path(p, times, 0); }
RawIoResult<Unit> set_times_nofollow(path::Path p, FileTimes times) {
    return utimens_path(p, times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace zel::sys::fs::unix_
