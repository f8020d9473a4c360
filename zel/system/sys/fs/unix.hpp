// Files: metadata (the C library's 64-bit stat record, with the extra
// statx fields when it came from statx) of descriptors and of paths, the
// existence test, and files opened for reading. Only what copies and the
// reading of small system files need so far; opening options, directories
// and the rest come with the file type.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"
#include "zel/system/sys/fd/unix.hpp"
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

// An open file: an owned descriptor with the file's reads.
class File {
public:
    // The raw form in exported signatures: the descriptor number.
    using Raw = i32;
    static File from_raw(i32 fd) { return File(fd::unix_::FileDesc::from_raw_fd(fd)); }
    i32 into_raw() { return fd_.into_raw_fd(); }

    // open64(path, flags | O_CLOEXEC, mode), retried while interrupted (the
    // raw result spelt out: the class is not complete here).
    ZEL_API static zel::Result<Raw, zel::io::RawError> open_c(const char* path, i32 flags, u32 mode)
        ZEL_LINK("_ZN3zel3sys2fs4unix4File6open_cE");
    // The path opened for reading.
    static IoResult<File> open_read_only(path::Path p) {
        return small_c_string::run_path_with_cstr<File>(
            p, [](::zel::ffi::c_str::CStr c) { return open_c(c.as_ptr(), O_RDONLY, 0666); });
    }

    const fd::unix_::FileDesc& as_inner() const { return fd_; }

    IoResult<usize> read(BytesMut buf) const { return fd_.read(buf); }
    IoResult<Unit> read_buf(zel::io::BorrowedCursor cursor) const { return fd_.read_buf(cursor); }
    IoResult<usize> read_vectored(Slice<zel::io::IoSliceMut> bufs) const { return fd_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    // Without a size hint yet: the reads start from the buffer's capacity.
    IoResult<usize> read_to_end(vec::Vec<u8>* buf) const { return fd_.read_to_end(buf); }
    IoResult<usize> read_to_string(string::String* buf) const { return fd_.read_to_string(buf); }

private:
    explicit File(fd::unix_::FileDesc fd) : fd_(std::move(fd)) {}
    fd::unix_::FileDesc fd_;
};

}  // namespace zel::sys::fs::unix_
