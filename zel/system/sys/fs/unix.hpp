// File metadata: the C library's 64-bit stat record, with the extra statx
// fields when it came from statx. Only what copying needs so far: the
// descriptor's metadata (statx with AT_EMPTY_PATH, fstat64 where statx is
// not there) and the file type.
#pragma once

#include <sys/stat.h>

#include <atomic>

#include "zel/base/io/traits.hpp"

namespace zel::sys::fs::unix {

using zel::io::IoResult;

// Whether statx works: 0 not known yet, 1 present, 2 unavailable. Moves
// once from 0 and never back.
inline constexpr u8 STATX_UNKNOWN = 0;
inline constexpr u8 STATX_PRESENT = 1;
inline constexpr u8 STATX_UNAVAILABLE = 2;
ZEL_API extern constinit std::atomic<u8> STATX_STATE;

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
ZEL_API Option<IoResult<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags)
    ZEL_LINK("_ZN3zel3sys2fs4unix9try_statxE");

// The metadata of an open descriptor: statx on the descriptor with an empty
// path and AT_EMPTY_PATH, else fstat64.
ZEL_API IoResult<FileAttr> fd_metadata(i32 fd) ZEL_LINK("_ZN3zel3sys2fs4unix11fd_metadataE");

}  // namespace zel::sys::fs::unix
