#include "zel/system/sys/fs/unix.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "zel/system/sys/io/error/unix.hpp"

// Older C libraries lack statx: bound weakly, the raw call otherwise.
extern "C" int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf)
    __attribute__((weak));

namespace zel::sys::fs::unix_ {

constinit std::atomic<u8> STATX_STATE{STATX_UNKNOWN};

namespace {

// Everything the stat record holds.
constexpr unsigned STATX_ALL_BASIC = 0xfff;

int call_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    if (::statx != nullptr) return ::statx(dirfd, path, flags, mask, buf);
    return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, buf));
}

FileAttr from_statx(const struct statx& s) {
    FileAttr a{};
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
    a.statx_extra = StatxExtra{s.stx_mask, s.stx_btime.tv_sec, s.stx_btime.tv_nsec};
    return a;
}

}  // namespace

Option<RawIoResult<FileAttr>> try_statx(i32 dirfd, const char* path, i32 flags) {
    using R = RawIoResult<FileAttr>;
    if (STATX_STATE.load(std::memory_order_relaxed) == STATX_UNAVAILABLE) return None;
    struct statx buf {};
    if (call_statx(dirfd, path, flags, STATX_ALL_BASIC, &buf) == 0) {
        if (STATX_STATE.load(std::memory_order_relaxed) == STATX_UNKNOWN)
            STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
        return R::ok(from_statx(buf));
    }
    zel::io::RawError first = zel::io::Error::last_os_error();
    if (STATX_STATE.load(std::memory_order_relaxed) == STATX_PRESENT) return R::err(first);
    // Unknown yet: a call with no buffer faults where statx exists; a
    // kernel or sandbox without it answers anything else.
    // (The raw call: the C library's declaration forbids the null pointers.)
    if (::syscall(SYS_statx, 0, nullptr, 0, STATX_ALL_BASIC, nullptr) == -1 && errno == EFAULT) {
        STATX_STATE.store(STATX_PRESENT, std::memory_order_relaxed);
        return R::err(first);
    }
    // The error is an OS code: dropping its word frees nothing.
    STATX_STATE.store(STATX_UNAVAILABLE, std::memory_order_relaxed);
    return None;
}

RawIoResult<FileAttr> fd_metadata(i32 fd) {
    Option<RawIoResult<FileAttr>> r = try_statx(fd, "", AT_EMPTY_PATH);
    if (r.is_some()) return r.take();
    FileAttr a{};
    if (::fstat64(fd, &a.stat) == -1) return IoResult<FileAttr>::err(zel::io::Error::last_os_error());
    return IoResult<FileAttr>::ok(a);
}

RawIoResult<FileAttr> stat(path::Path p) {
    return small_c_string::run_path_with_cstr<FileAttr>(p, [](::zel::ffi::c_str::CStr c) -> IoResult<FileAttr> {
        Option<RawIoResult<FileAttr>> r = try_statx(AT_FDCWD, c.as_ptr(), AT_STATX_SYNC_AS_STAT);
        if (r.is_some()) return r.take();
        FileAttr a{};
        if (::stat64(c.as_ptr(), &a.stat) == -1) return IoResult<FileAttr>::err(zel::io::Error::last_os_error());
        return IoResult<FileAttr>::ok(a);
    });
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
                buf.set_len(static_cast<usize>(n));
                return IoResult<path::PathBuf>::ok(path::PathBuf::from_vec(vec::Vec<u8>::from(buf.as_slice())));
            }
            buf.reserve(cap + 1);
        }
    });
}

RawIoResult<FileAttr> lstat(path::Path p) {
    return small_c_string::run_path_with_cstr<FileAttr>(p, [](const char* c) -> IoResult<FileAttr> {
        Option<RawIoResult<FileAttr>> r = try_statx(AT_FDCWD, c, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT);
        if (r.is_some()) return r.take();
        FileAttr a{};
        if (::lstat64(c, &a.stat) == -1) return IoResult<FileAttr>::err(zel::io::Error::last_os_error());
        return IoResult<FileAttr>::ok(a);
    });
}

RawIoResult<File> File::open_c(const char* path, i32 flags, u32 mode) {
    for (;;) {
        int fd = ::open64(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return IoResult<File>::ok(File(fd::unix_::FileDesc::from_raw_fd(fd)));
        zel::io::Error e = zel::io::Error::last_os_error();
        if (!e.is_interrupted()) return IoResult<File>::err(std::move(e));
    }
}

}  // namespace zel::sys::fs::unix_
