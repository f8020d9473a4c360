// Files: metadata (the C library's 64-bit stat record, with the extra
// statx fields when it came from statx) of descriptors and of paths, the
// existence test, opening options and open files with their operations.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/io/seek_from.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"
#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/pal/unix/time.hpp"
#include "zel/system/sys/small_c_string.hpp"

namespace zel::sys::fs::unix_ {

using zel::io::IoResult;
using zel::io::RawIoResult;

// Whether statx works: 0 not known yet, 1 present, 2 unavailable. Moves
// once from 0 and never back.
inline constexpr u8 STATX_UNKNOWN = 0;
inline constexpr u8 STATX_PRESENT = 1;
inline constexpr u8 STATX_UNAVAILABLE = 2;
ZEL_API extern constinit std::atomic<u8> STATX_STATE ZEL_LINK("_ZN3zel3sys2fs4unix11STATX_STATEE");

struct FileType {
    u32 mode;  // the S_IFMT bits
    bool is_file() const { return mode == S_IFREG; }
    bool is_dir() const { return mode == S_IFDIR; }
    bool is_symlink() const { return mode == S_IFLNK; }
    bool is_fifo() const { return mode == S_IFIFO; }
    bool is_socket() const { return mode == S_IFSOCK; }
    bool is_block_device() const { return mode == S_IFBLK; }
    bool is_char_device() const { return mode == S_IFCHR; }
};

// A mode word rendered as "0o" and six octal digits, then, for a known file
// type, the ls-style description: "0o100644 (-rw-r--r--)".
struct Mode {
    u32 mode;
};
ZEL_API fmt::Result debug_mode(const Mode* m, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys2fs4unix70_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..Mode$GT$3fmtE");

// The permission bits (and the rest of the mode word, as it came).
struct FilePermissions {
    u32 mode;
    bool readonly() const { return (mode & 0222) == 0; }
    void set_readonly(bool ro) {
        if (ro) mode &= ~u32{0222};
        else mode |= 0222;
    }
};

// FileType { mode: 0o040000 (d---------) }, FilePermissions { mode: .. }
ZEL_API fmt::Result debug_file_type(const FileType* t, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys2fs4unix74_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..FileType$GT$3fmtE");
ZEL_API fmt::Result debug_file_permissions(const FilePermissions* p, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel3sys2fs4unix81_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..FilePermissions$GT$3fmtE");

// The times set_times changes; an absent one stays as it is (UTIME_OMIT).
struct FileTimes {
    Option<pal::unix_::time::Timespec> accessed;
    Option<pal::unix_::time::Timespec> modified;
};

struct StatxExtra {
    u32 mask;  // the fields statx filled in
    i64 btime_sec;
    u32 btime_nsec;
};

struct FileAttr {
    struct stat64 stat;
    Option<StatxExtra> statx_extra;  // only when the record came from statx

    u64 size() const { return static_cast<u64>(stat.st_size); }
    u32 mode() const { return stat.st_mode; }
    FileType file_type() const { return FileType{stat.st_mode & S_IFMT}; }
    FilePermissions perm() const { return FilePermissions{stat.st_mode}; }

    // The times as stored; "invalid timestamp" when the nanoseconds are
    // out of range.
    IoResult<pal::unix_::time::Timespec> modified() const { return checked(stat.st_mtim.tv_sec, stat.st_mtim.tv_nsec); }
    IoResult<pal::unix_::time::Timespec> accessed() const { return checked(stat.st_atim.tv_sec, stat.st_atim.tv_nsec); }
    // The birth time, which only statx reports, and only where the file
    // system keeps one.
    IoResult<pal::unix_::time::Timespec> created() const {
        using zel::io::Error;
        if (statx_extra.is_none())
            return IoResult<pal::unix_::time::Timespec>::err(
                Error::from_simple_message(&zel::io::error::consts::CREATED_UNSUPPORTED_PLATFORM));
        const StatxExtra& x = statx_extra.value_unchecked();
        if ((x.mask & STATX_BTIME_MASK) == 0)
            return IoResult<pal::unix_::time::Timespec>::err(
                Error::from_simple_message(&zel::io::error::consts::CREATED_UNSUPPORTED_FS));
        return checked(x.btime_sec, x.btime_nsec);
    }

    static constexpr u32 STATX_BTIME_MASK = 0x800;

private:
    static IoResult<pal::unix_::time::Timespec> checked(i64 sec, i64 nsec) {
        if (nsec < 0 || nsec >= 1000000000)
            return IoResult<pal::unix_::time::Timespec>::err(
                zel::io::Error::from_simple_message(&zel::io::error::consts::INVALID_TIMESTAMP));
        return IoResult<pal::unix_::time::Timespec>::ok(pal::unix_::time::Timespec{sec, static_cast<u32>(nsec)});
    }
};

// statx(dirfd, path, flags) into a FileAttr; None when statx is not
// available and the caller's fallback is to be used.
ZEL_API Option<RawIoResult<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags)
    ZEL_LINK("_ZN3zel3sys2fs4unix9try_statxE");

// The metadata of an open descriptor: statx on the descriptor with an empty
// path and AT_EMPTY_PATH, else fstat64.
ZEL_API RawIoResult<FileAttr> fd_metadata(i32 fd) ZEL_LINK("_ZN3zel3sys2fs4unix11fd_metadataE");

// The metadata of what the path names, symbolic links followed: statx,
// else stat64.
ZEL_API RawIoResult<FileAttr> stat(path::Path p) ZEL_LINK("_ZN3zel3sys2fs4unix4statE");
// The same of the path itself, a final symbolic link not followed: statx
// with AT_SYMLINK_NOFOLLOW, else lstat64.
ZEL_API RawIoResult<FileAttr> lstat(path::Path p) ZEL_LINK("_ZN3zel3sys2fs4unix5lstatE");

// chmod, retried while interrupted.
ZEL_API RawIoResult<Unit> set_permissions(path::Path p, FilePermissions perm)
    ZEL_LINK("_ZN3zel3sys2fs4unix15set_permissionsE");
// The same without following a final symbolic link: fchmodat with
// AT_SYMLINK_NOFOLLOW; where that is unsupported, through a descriptor
// opened with O_NOFOLLOW (non-blocking and without taking a terminal, so
// a FIFO or a device cannot block or be disturbed). A symbolic link itself
// keeps the Unsupported error.
ZEL_API RawIoResult<Unit> set_permissions_nofollow(path::Path p, FilePermissions perm)
    ZEL_LINK("_ZN3zel3sys2fs4unix24set_permissions_nofollowE");
// utimensat, following a final symbolic link or not.
ZEL_API RawIoResult<Unit> set_times(path::Path p, FileTimes times) ZEL_LINK("_ZN3zel3sys2fs4unix9set_timesE");
ZEL_API RawIoResult<Unit> set_times_nofollow(path::Path p, FileTimes times)
    ZEL_LINK("_ZN3zel3sys2fs4unix18set_times_nofollowE");

// The target of a symbolic link: readlink into a buffer of 256 bytes, grown
// while the answer fills it; the result holds exactly the target's bytes.
zel::io::IoResult<path::PathBuf> readlink(path::Path p);

// Whether the path names something (links followed): false when the
// lookup says NotFound, the error itself for any other failure (a
// permission problem says nothing either way).
inline IoResult<bool> try_exists(path::Path p) {
    IoResult<FileAttr> r = stat(p);
    if (r.is_ok()) return IoResult<bool>::ok(true);
    if (r.error().kind() == zel::io::ErrorKind::NotFound) return IoResult<bool>::ok(false);
    return IoResult<bool>::err(std::move(r.error()));
}

// How a file is to be opened: the access wanted, what happens when it
// exists or not, extra open flags and the mode of a new file. The checks
// and the flags are the library's (get_access_mode, get_creation_mode); the
// builder methods are the program's.
struct OpenOptions {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
    i32 custom_flags = 0;
    u32 mode = 0666;

    // O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND for appending; the error
    // for a combination that opens nothing sensible.
    ZEL_API RawIoResult<i32> get_access_mode() const ZEL_LINK("_ZN3zel3sys2fs4unix11OpenOptions15get_access_modeE");
    // O_CREAT, O_EXCL and O_TRUNC as create, create_new and truncate ask.
    ZEL_API RawIoResult<i32> get_creation_mode() const ZEL_LINK("_ZN3zel3sys2fs4unix11OpenOptions17get_creation_modeE");
};
static_assert(sizeof(OpenOptions) == 16);

// OpenOptions { read: .., write: .., append: .., truncate: .., create: ..,
// create_new: .., custom_flags: .., mode: 0o000666 }
ZEL_API fmt::Result debug_open_options(const OpenOptions* o, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys2fs4unix77_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..OpenOptions$GT$3fmtE");

// An open file: one owned descriptor, close-on-exec.
class File {
public:
    // The raw form in exported signatures: the descriptor number.
    using Raw = i32;
    static File from_raw(i32 fd) { return File(fd::unix_::FileDesc::from_raw(fd)); }
    i32 into_raw() { return fd_.into_raw_fd(); }
    static File from_raw_fd(i32 fd) { return File(fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 into_raw_fd() { return fd_.into_raw_fd(); }
    static File from_inner(fd::unix_::FileDesc fd) { return File(std::move(fd)); }
    fd::unix_::FileDesc into_inner() { return std::move(fd_); }

    // open64(path, access | creation | custom flags without their access
    // bits | O_CLOEXEC, mode), retried while interrupted; the option checks
    // first, before any call (the raw result spelt out: the class is not
    // complete here).
    ZEL_API static zel::Result<Raw, zel::io::RawError> open_c(const char* path, OpenOptions opts)
        ZEL_LINK("_ZN3zel3sys2fs4unix4File6open_cE");
    static IoResult<File> open(path::Path p, const OpenOptions& opts) {
        return small_c_string::run_path_with_cstr<File>(
            p, [&](::zel::ffi::c_str::CStr c) -> IoResult<File> { return open_c(c.as_ptr(), opts); });
    }
    // The path opened for reading.
    static IoResult<File> open_read_only(path::Path p) {
        OpenOptions o;
        o.read = true;
        return open(p, o);
    }

    const fd::unix_::FileDesc& as_inner() const { return fd_; }
    i32 as_raw_fd() const { return fd_.as_raw_fd(); }

    IoResult<usize> read(BytesMut buf) const { return fd_.read(buf); }
    IoResult<Unit> read_buf(zel::io::BorrowedCursor cursor) const { return fd_.read_buf(cursor); }
    IoResult<usize> read_vectored(Slice<zel::io::IoSliceMut> bufs) const { return fd_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    IoResult<usize> read_at(BytesMut buf, u64 offset) const { return fd_.read_at(buf, offset); }
    IoResult<Unit> read_buf_at(zel::io::BorrowedCursor cursor, u64 offset) const {
        return fd_.read_buf_at(cursor, offset);
    }
    IoResult<usize> read_vectored_at(Slice<zel::io::IoSliceMut> bufs, u64 offset) const {
        return fd_.read_vectored_at(bufs, offset);
    }
    IoResult<usize> write(Bytes buf) const { return fd_.write(buf); }
    IoResult<usize> write_vectored(Slice<const zel::io::IoSlice> bufs) const { return fd_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() const { return zel::io::ok(); }
    IoResult<usize> write_at(Bytes buf, u64 offset) const { return fd_.write_at(buf, offset); }
    IoResult<usize> write_vectored_at(Slice<const zel::io::IoSlice> bufs, u64 offset) const {
        return fd_.write_vectored_at(bufs, offset);
    }

    // Without a size hint: the reads start from the buffer's capacity
    // (fs::File's take the hint from the metadata).
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) const { return fd_.read_to_end(buf); }
    IoResult<usize> read_to_string(string::String* buf) const { return fd_.read_to_string(buf); }

    // lseek64 with SEEK_SET, SEEK_END or SEEK_CUR; the new position.
    ZEL_API RawIoResult<u64> seek(zel::io::SeekFrom pos) const ZEL_LINK("_ZN3zel3sys2fs4unix4File4seekE");
    IoResult<u64> stream_position() const { return seek(zel::io::SeekFrom::current(0)); }
    // The size from the metadata; a size of 0 (special files) is checked by
    // seeking to the end and back.
    ZEL_API RawIoResult<u64> stream_len() const ZEL_LINK("_ZN3zel3sys2fs4unix4File10stream_lenE");
    // ftruncate64, retried while interrupted; a size above 2^63 - 1 is
    // refused before the call.
    ZEL_API RawIoResult<Unit> truncate(u64 size) const ZEL_LINK("_ZN3zel3sys2fs4unix4File8truncateE");
    // fsync and fdatasync, retried while interrupted.
    ZEL_API RawIoResult<Unit> fsync() const ZEL_LINK("_ZN3zel3sys2fs4unix4File5fsyncE");
    ZEL_API RawIoResult<Unit> datasync() const ZEL_LINK("_ZN3zel3sys2fs4unix4File8datasyncE");
    IoResult<FileAttr> file_attr() const { return fd_metadata(fd_.as_raw_fd()); }
    // fchmod, retried while interrupted.
    ZEL_API RawIoResult<Unit> set_permissions(FilePermissions perm) const
        ZEL_LINK("_ZN3zel3sys2fs4unix4File15set_permissionsE");
    // One futimens call.
    ZEL_API RawIoResult<Unit> set_times(FileTimes times) const ZEL_LINK("_ZN3zel3sys2fs4unix4File9set_timesE");
    // flock: LOCK_EX, LOCK_SH, LOCK_UN; the try forms add LOCK_NB and give
    // the error as it is (WouldBlock when another holds the lock).
    ZEL_API RawIoResult<Unit> lock() const ZEL_LINK("_ZN3zel3sys2fs4unix4File4lockE");
    ZEL_API RawIoResult<Unit> lock_shared() const ZEL_LINK("_ZN3zel3sys2fs4unix4File11lock_sharedE");
    ZEL_API RawIoResult<Unit> try_lock() const ZEL_LINK("_ZN3zel3sys2fs4unix4File8try_lockE");
    ZEL_API RawIoResult<Unit> try_lock_shared() const ZEL_LINK("_ZN3zel3sys2fs4unix4File15try_lock_sharedE");
    ZEL_API RawIoResult<Unit> unlock() const ZEL_LINK("_ZN3zel3sys2fs4unix4File6unlockE");
    // A close-on-exec duplicate numbered 3 or above.
    IoResult<File> duplicate() const {
        IoResult<fd::unix_::FileDesc> d = fd_.duplicate();
        if (d.is_err()) return IoResult<File>::err(std::move(d.error()));
        return IoResult<File>::ok(File(std::move(d.value_unchecked())));
    }

private:
    explicit File(fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    fd::unix_::FileDesc fd_;
};
static_assert(sizeof(File) == 4);

// Name { fd: N, path: "...", read: .., write: .. }: the path as
// /proc/self/fd/N names it, the access from F_GETFL, each when known.
// Shared by the handles on a descriptor (files, directories); internal.
fmt::Result debug_fd_named(Str name_of_type, i32 fd, fmt::Formatter* f);
// The form above named "File".
ZEL_API fmt::Result debug_file(const File* file, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3sys2fs4unix70_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sys..fs..unix..File$GT$3fmtE");

}  // namespace zel::sys::fs::unix_

namespace zel::fmt {
template <> struct Debug<sys::fs::unix_::OpenOptions> {
    static constexpr auto fn = &sys::fs::unix_::debug_open_options;
};
template <> struct Debug<sys::fs::unix_::Mode> {
    static constexpr auto fn = &sys::fs::unix_::debug_mode;
};
template <> struct Debug<sys::fs::unix_::FileType> {
    static constexpr auto fn = &sys::fs::unix_::debug_file_type;
};
template <> struct Debug<sys::fs::unix_::FilePermissions> {
    static constexpr auto fn = &sys::fs::unix_::debug_file_permissions;
};
template <> struct Debug<sys::fs::unix_::File> {
    static constexpr auto fn = &sys::fs::unix_::debug_file;
};
}  // namespace zel::fmt
