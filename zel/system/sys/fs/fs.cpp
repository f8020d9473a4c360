/*
 * Carries out file system operations named by paths, most of them by turning the path into a C
 * string for one callback, making a single system call there and reading errno if it returns -1.
 * Copying is the long case: it opens both ends, checks that they are different files, empties the
 * destination and only then moves bytes. It tries up to three ways of moving them on the same two
 * descriptors, from the most specialised to a plain read and write loop. Each way continues where
 * the one before stopped, so the counts are added up along the way.
 */
#include "zel/system/sys/fs/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zel/system/sys/io/error/unix.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"

namespace zel::sys::fs {

using small_c_string::run_path_with_cstr;
using zel::io::Error;
using zel::io::ErrorKind;
namespace kc = ::zel::sys::io::kernel_copy::linux_;

namespace {

// The destination of a copy turned out to be its source.
constinit const zel::io::error::SimpleMessage COPY_SAME_FILE{"the source and destination are the same file",
                                                             ErrorKind::InvalidInput};

// errno must still belong to the call that produced r, so nothing may run between the two. Any
// value but -1 counts as success.
IoResult<Unit> cvt_unit(int r) {
    if (r == -1) return IoResult<Unit>::err(Error::last_os_error());
    return zel::io::ok();
}

// The second conversion runs inside the callback of the first, so both C strings are alive when f
// gets them. f must not keep either pointer, and it returns the raw result of the system call.
template <typename F> IoResult<Unit> with_two_paths(path::Path a, path::Path b, F f) {
    return run_path_with_cstr<Unit>(a, [&](const char* ca) {
        return run_path_with_cstr<Unit>(b, [&](const char* cb) { return cvt_unit(f(ca, cb)); });
    });
}

// The last resort of a copy: an 8 KiB buffer on the stack.
IoResult<u64> copy_loop(int in, int out) {
    // Reading and writing go on from the current offsets of the descriptors, which lets this loop
    // finish a copy that another method began. The result counts only the bytes moved here.
    u8 buf[8192];
    u64 total = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == -1) {
            if (errno == EINTR) continue;
            return IoResult<u64>::err(Error::last_os_error());
        }
        if (n == 0) return IoResult<u64>::ok(total);
        usize done = 0;
        while (done < static_cast<usize>(n)) {
            // A write may take less than it was offered. With n = 8192 and w = 5000, done becomes
            // 5000 and the next round offers the remaining 3192 bytes from buf + 5000.
            ssize_t w = ::write(out, buf + done, static_cast<usize>(n) - done);
            if (w == -1) {
                if (errno == EINTR) continue;
                return IoResult<u64>::err(Error::last_os_error());
            }
            // A write of 0 bytes would leave done where it is and repeat this loop forever, so it
            // ends the copy as an error.
            if (w == 0) return IoResult<u64>::err(Error::from_simple_message(&zel::io::error::consts::WRITE_ALL_EOF));
            done += static_cast<usize>(w);
        }
        total += static_cast<u64>(n);
    }
}

}  // namespace

IoResult<unix_::ReadDir> read_dir(path::Path p) {
    using R = IoResult<unix_::ReadDir>;
    return run_path_with_cstr<unix_::ReadDir>(p, [p](const char* c) -> R {
        DIR* d = ::opendir(c);
        if (d == nullptr) return R::err(Error::last_os_error());
        auto* inner = new unix_::InnerReadDir{{1}, d, path::PathBuf::from(p)};
        return R::ok(unix_::ReadDir(inner));
    });
}

RawIoResult<Unit> remove_dir_all(path::Path p) {
    return run_path_with_cstr<Unit>(p, [](const char* c) -> IoResult<Unit> {
        // Three outcomes: no value means that statx is unavailable and lstat64 has to answer; an
        // error inside the value is final, so a missing path is not looked up twice; otherwise the
        // mode is taken from the attributes.
        Option<RawIoResult<unix_::FileAttr>> sx =
            unix_::try_statx(AT_FDCWD, c, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT);
        u32 mode;
        if (sx.is_some()) {
            IoResult<unix_::FileAttr> a = sx.take();
            if (a.is_err()) return IoResult<Unit>::err(std::move(a.error()));
            mode = a.value().mode();
        } else {
            struct stat64 st;
            if (::lstat64(c, &st) == -1) return IoResult<Unit>::err(Error::last_os_error());
            mode = st.st_mode;
        }
        // A link is removed itself, never followed.
        if ((mode & S_IFMT) == S_IFLNK) return cvt_unit(::unlink(c));
        // Everything that is not a symbolic link goes this way, a plain file included.
        return unix_::remove_dir_impl::remove_dir_all_modern(c);
    });
}

RawIoResult<u64> copy(path::Path from, path::Path to) {
    // Non-blocking: a FIFO given as the source must not wait for a writer
    // only to be refused below.
    unix_::OpenOptions ro;
    ro.read = true;
    ro.custom_flags = O_NONBLOCK;
    IoResult<unix_::File> rf = unix_::File::open(from, ro);
    if (rf.is_err()) return IoResult<u64>::err(std::move(rf.error()));
    unix_::File reader = std::move(rf.value());
    int in = reader.as_inner().as_raw_fd();
    IoResult<unix_::FileAttr> rm = unix_::fd_metadata(in);
    if (rm.is_err()) return IoResult<u64>::err(std::move(rm.error()));
    const unix_::FileAttr& src = rm.value();
    if (!src.file_type().is_file())
        return IoResult<u64>::err(Error::from_simple_message(&zel::io::error::consts::COPY_NOT_REGULAR));

    // Opened without truncation: should the destination be the source
    // under another name, truncating first would destroy the data.
    u32 perm = src.mode() & 07777;
    unix_::OpenOptions wo;
    wo.write = true;
    wo.create = true;
    // The umask can take bits away when open creates the file: 0666 under a umask of 022 gives
    // 0644. The fchmod below sets the full mode on a regular destination.
    wo.mode = perm;
    IoResult<unix_::File> wf = unix_::File::open(to, wo);
    if (wf.is_err()) return IoResult<u64>::err(std::move(wf.error()));
    unix_::File writer = std::move(wf.value());
    int out = writer.as_inner().as_raw_fd();
    IoResult<unix_::FileAttr> wm = unix_::fd_metadata(out);
    if (wm.is_err()) return IoResult<u64>::err(std::move(wm.error()));
    const unix_::FileAttr& dst = wm.value();
    // Device and inode number together identify a file whatever name it was opened by. This test
    // has to stay ahead of the ftruncate64 below, which would empty the source as well.
    if (dst.stat.st_dev == src.stat.st_dev && dst.stat.st_ino == src.stat.st_ino)
        return IoResult<u64>::err(Error::from_simple_message(&COPY_SAME_FILE));
    // Only a regular destination is cut and given the source's mode; a device or FIFO is written
    // to as it stands.
    bool dst_regular = dst.file_type().is_file();
    if (dst_regular) {
        // Only a destination with contents is cut: ext4 flushes a file that
        // was truncated to nothing when it is closed, even if it was empty.
        while (dst.size() != 0) {
            // The size tested by the loop was read once and does not change here, so only the
            // break or the error return ends the loop.
            if (::ftruncate64(out, 0) == 0) break;
            if (errno != EINTR) return IoResult<u64>::err(Error::last_os_error());
        }
        // It may have existed with other permissions.
        for (;;) {
            if (::fchmod(out, static_cast<mode_t>(perm)) == 0) break;
            if (errno != EINTR) return IoResult<u64>::err(Error::last_os_error());
        }
    }

    // Bytes already moved by a way that then gave up. If the first moves 1000 bytes and asks for
    // the fallback, and sendfile finishes with 500 more, the result is 1500.
    u64 total = 0;
    // Files such as those in /proc report 0 bytes and have content: only
    // the plain loop sees it.
    if (src.size() != 0) {
        if (dst_regular) {
            kc::KernelCopyOutcome o = kc::copy_regular_files(in, out, ~u64{0});
            switch (o.kind()) {
                // Nothing has been added to total yet, so this count is the whole result.
                case kc::KernelCopyOutcome::Kind::Done: return IoResult<u64>::ok(o.copied());
                case kc::KernelCopyOutcome::Kind::Failed: return IoResult<u64>::err(o.take_error());
                case kc::KernelCopyOutcome::Kind::UseFallback: total += o.copied(); break;
            }
        }
        u32 t = dst.file_type().mode;
        // FIFOs and sockets go straight to the plain loop. A regular destination also gets here
        // when the first way asks for the fallback.
        if (t != S_IFIFO && t != S_IFSOCK) {
            kc::KernelCopyOutcome o = kc::sendfile_splice(kc::KernelCopyMode::Sendfile, in, out, ~u64{0});
            switch (o.kind()) {
                case kc::KernelCopyOutcome::Kind::Done: return IoResult<u64>::ok(total + o.copied());
                case kc::KernelCopyOutcome::Kind::Failed: return IoResult<u64>::err(o.take_error());
                case kc::KernelCopyOutcome::Kind::UseFallback: total += o.copied(); break;
            }
        }
    }
    // This may start at the end of the source; the first read then returns 0 and adds nothing to
    // total.
    IoResult<u64> rest = copy_loop(in, out);
    if (rest.is_err()) return rest;
    return IoResult<u64>::ok(total + rest.value());
}

RawIoResult<path::PathBuf> canonicalize(path::Path p) {
    using R = IoResult<path::PathBuf>;
    return run_path_with_cstr<path::PathBuf>(p, [](const char* c) -> R {
        // Given a null buffer, realpath allocates the result with malloc, so it is copied into the
        // PathBuf and then released with free. Every component of the path has to exist.
        char* r = ::realpath(c, nullptr);
        if (r == nullptr) return R::err(Error::last_os_error());
        path::PathBuf out = path::PathBuf::from(path::Path(Bytes(reinterpret_cast<const u8*>(r), __builtin_strlen(r))));
        ::free(r);
        return R::ok(std::move(out));
    });
}

RawIoResult<path::PathBuf> read_link(path::Path p) { return unix_::readlink(p); }

RawIoResult<Unit> rename(path::Path from, path::Path to) {
    return with_two_paths(from, to, [](const char* a, const char* b) { return ::rename(a, b); });
}

RawIoResult<Unit> symlink(path::Path target, path::Path link) {
    // The target is stored as given and need not exist; link is the name being created.
    return with_two_paths(target, link, [](const char* a, const char* b) { return ::symlink(a, b); });
}

RawIoResult<Unit> hard_link(path::Path existing, path::Path link) {
    // Without AT_SYMLINK_FOLLOW in the flags, linkat does not resolve a symbolic link in its first
    // path.
    return with_two_paths(existing, link,
                          [](const char* a, const char* b) { return ::linkat(AT_FDCWD, a, AT_FDCWD, b, 0); });
}

RawIoResult<Unit> remove_file(path::Path p) {
    // unlink removes a symbolic link itself and refuses a directory.
    return run_path_with_cstr<Unit>(p, [](const char* c) { return cvt_unit(::unlink(c)); });
}

RawIoResult<Unit> remove_dir(path::Path p) {
    // rmdir takes only an empty directory; remove_dir_all is the one for trees.
    return run_path_with_cstr<Unit>(p, [](const char* c) { return cvt_unit(::rmdir(c)); });
}

RawIoResult<bool> exists(path::Path p) { return unix_::try_exists(p); }

}  // namespace zel::sys::fs
