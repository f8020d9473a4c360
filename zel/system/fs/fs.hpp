// Files for programs: the opening options and the open file over the
// operating system's own (sys::fs::unix_), metadata, file types,
// permissions and file times, and the lock error. The builder
// methods and the thin forwarding calls are compiled into their users; the
// library carries the opening itself and everything that makes a call.
//
//   auto f = zel::fs::File::create("out.txt");          // write, create, truncate
//   f.value().write_all(zel::Bytes(...));
//   auto g = zel::fs::File::options().read(true).append(true).open("log");
#pragma once

#include "zel/alloc_layer/io/read.hpp"
#include "zel/base/io/seek_from.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/base/path/path.hpp"
#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/time.hpp"

namespace zel::sys::io::kernel_copy::linux_ {
// A copy endpoint's description; File::properties() gives one
// (zel/system/fs/copy.hpp, which brings in the kernel-copy code).
struct CopyParams;
}  // namespace zel::sys::io::kernel_copy::linux_

namespace zel::fs {

using zel::io::IoResult;
using zel::io::RawIoResult;

class File;

// What try_lock reports: the lock is held elsewhere (WouldBlock), or the
// call failed.
class TryLockError {
public:
    static TryLockError would_block() { return TryLockError(None); }
    static TryLockError error(io::Error e) { return TryLockError(Option<io::Error>(std::move(e))); }

    bool is_would_block() const { return error_.is_none(); }
    // The error of the failed call (not WouldBlock).
    const io::Error& io_error() const { return error_.value(); }
    // As an I/O error: WouldBlock becomes the bare kind.
    io::Error into_io_error() && {
        if (error_.is_none()) return io::Error::from_kind(io::ErrorKind::WouldBlock);
        return error_.take();
    }

private:
    explicit TryLockError(Option<io::Error> e) : error_(std::move(e)) {}
    Option<io::Error> error_;
};

// "lock acquisition failed because the operation would block" or "lock
// acquisition failed due to I/O error".
ZEL_API fmt::Result display_try_lock_error(const TryLockError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2fs69_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..fs..TryLockError$GT$3fmtE");
// "WouldBlock" quoted, or the I/O error's Debug form.
ZEL_API fmt::Result debug_try_lock_error(const TryLockError* e, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2fs67_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fs..TryLockError$GT$3fmtE");

// The type of a file, from its mode.
class FileType {
public:
    explicit FileType(sys::fs::unix_::FileType t) : inner(t) {}
    bool is_dir() const { return inner.is_dir(); }
    bool is_file() const { return inner.is_file(); }
    bool is_symlink() const { return inner.is_symlink(); }
    bool is_fifo() const { return inner.is_fifo(); }
    bool is_socket() const { return inner.is_socket(); }
    bool is_block_device() const { return inner.is_block_device(); }
    bool is_char_device() const { return inner.is_char_device(); }
    bool operator==(const FileType& o) const { return inner.mode == o.inner.mode; }

    sys::fs::unix_::FileType inner;
};
// FileType { is_file: .., is_dir: .., is_symlink: .., .. }
ZEL_API fmt::Result debug_file_type(const FileType* t, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2fs63_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fs..FileType$GT$3fmtE");

// The permission bits of a file (the mode word).
class Permissions {
public:
    explicit Permissions(sys::fs::unix_::FilePermissions p) : inner(p) {}
    static Permissions from_mode(u32 mode) { return Permissions(sys::fs::unix_::FilePermissions{mode}); }
    u32 mode() const { return inner.mode; }
    void set_mode(u32 mode) { inner.mode = mode; }
    // No write bit for anyone.
    bool readonly() const { return inner.readonly(); }
    // Clears every write bit, or sets all three.
    void set_readonly(bool ro) { inner.set_readonly(ro); }
    bool operator==(const Permissions& o) const { return inner.mode == o.inner.mode; }

    sys::fs::unix_::FilePermissions inner;
};
// Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) })
ZEL_API fmt::Result debug_permissions(const Permissions* p, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2fs66_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fs..Permissions$GT$3fmtE");

// What the kernel reports of a file (statx, or the stat family where
// statx is missing).
class Metadata {
public:
    explicit Metadata(const sys::fs::unix_::FileAttr& a) : inner(a) {}
    FileType file_type() const { return FileType(inner.file_type()); }
    bool is_dir() const { return inner.file_type().is_dir(); }
    bool is_file() const { return inner.file_type().is_file(); }
    bool is_symlink() const { return inner.file_type().is_symlink(); }
    u64 len() const { return inner.size(); }
    Permissions permissions() const { return Permissions(inner.perm()); }
    IoResult<time::SystemTime> modified() const { return system_time(inner.modified()); }
    IoResult<time::SystemTime> accessed() const { return system_time(inner.accessed()); }
    // The birth time: statx only, and only where the file system has one.
    IoResult<time::SystemTime> created() const { return system_time(inner.created()); }

    // The raw fields.
    u64 dev() const { return inner.stat.st_dev; }
    u64 ino() const { return inner.stat.st_ino; }
    u32 mode() const { return inner.stat.st_mode; }
    u64 nlink() const { return inner.stat.st_nlink; }
    u32 uid() const { return inner.stat.st_uid; }
    u32 gid() const { return inner.stat.st_gid; }
    u64 rdev() const { return inner.stat.st_rdev; }
    u64 blksize() const { return static_cast<u64>(inner.stat.st_blksize); }
    u64 blocks() const { return static_cast<u64>(inner.stat.st_blocks); }

    sys::fs::unix_::FileAttr inner;

private:
    static IoResult<time::SystemTime> system_time(IoResult<sys::pal::unix_::time::Timespec> t) {
        if (t.is_err()) return IoResult<time::SystemTime>::err(std::move(t.error()));
        return IoResult<time::SystemTime>::ok(time::SystemTime{t.value()});
    }
};
// Metadata { file_type: .., permissions: .., len: .., modified: ..,
// accessed: .., created: .., .. } (the times only where valid).
ZEL_API fmt::Result debug_metadata(const Metadata* m, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel2fs63_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..fs..Metadata$GT$3fmtE");

// The times File::set_times changes; a time not set stays as it is.
class FileTimes {
public:
    FileTimes& set_accessed(time::SystemTime t) {
        inner.accessed = Option<sys::pal::unix_::time::Timespec>(t.t);
        return *this;
    }
    FileTimes& set_modified(time::SystemTime t) {
        inner.modified = Option<sys::pal::unix_::time::Timespec>(t.t);
        return *this;
    }
    sys::fs::unix_::FileTimes inner{};
};

namespace detail {
// The system's result as the program's, the record copied straight from
// where the library built it (pass the call itself, not a variable).
inline IoResult<Metadata> metadata_of(RawIoResult<sys::fs::unix_::FileAttr> a) {
    if (a.is_err()) return IoResult<Metadata>::err(raw_form::from<zel::io::Error>(a.error_unchecked()));
    return IoResult<Metadata>::ok(Metadata(a.value_unchecked()));
}
}  // namespace detail

// The metadata of what the path names (symbolic links followed) or of the
// path itself.
inline IoResult<Metadata> metadata(path::Path p) { return detail::metadata_of(sys::fs::unix_::stat(p)); }
inline IoResult<Metadata> symlink_metadata(path::Path p) { return detail::metadata_of(sys::fs::unix_::lstat(p)); }
// chmod of what the path names; set_permissions_nofollow leaves a final
// symbolic link alone (and fails on one: links have no mode of their own).
inline IoResult<Unit> set_permissions(path::Path p, Permissions perm) {
    return sys::fs::unix_::set_permissions(p, perm.inner);
}
inline IoResult<Unit> set_permissions_nofollow(path::Path p, Permissions perm) {
    return sys::fs::unix_::set_permissions_nofollow(p, perm.inner);
}

// How to open a file; every option starts off, the mode of a new file at
// 0o666 (before the umask).
class OpenOptions {
public:
    OpenOptions() = default;

    OpenOptions& read(bool v) { return set(inner.read, v); }
    OpenOptions& write(bool v) { return set(inner.write, v); }
    OpenOptions& append(bool v) { return set(inner.append, v); }
    OpenOptions& truncate(bool v) { return set(inner.truncate, v); }
    OpenOptions& create(bool v) { return set(inner.create, v); }
    OpenOptions& create_new(bool v) { return set(inner.create_new, v); }
    // Extra open flags; their access-mode bits are ignored.
    OpenOptions& custom_flags(i32 flags) {
        inner.custom_flags = flags;
        return *this;
    }
    // The mode of a file this open creates.
    OpenOptions& mode(u32 m) {
        inner.mode = m;
        return *this;
    }

    inline IoResult<File> open(path::Path p) const;
    // The path as a C string, then sys::fs::unix_::File::open_c.
    ZEL_API RawIoResult<sys::fs::unix_::File> _open(path::Path p) const ZEL_LINK("_ZN3zel2fs11OpenOptions5_openE");

    sys::fs::unix_::OpenOptions inner;

private:
    OpenOptions& set(bool& field, bool v) {
        field = v;
        return *this;
    }
};
static_assert(sizeof(OpenOptions) == 16);

// An open file. Reads and writes go to the descriptor at once (no buffer);
// a File shared by reference may be read and written from several threads,
// the kernel orders the calls.
class File {
public:
    using Raw = i32;
    static File from_raw(i32 fd) { return File(sys::fs::unix_::File::from_raw(fd)); }
    i32 into_raw() { return inner_.into_raw(); }
    static File from_raw_fd(i32 fd) { return File(sys::fs::unix_::File::from_raw_fd(fd)); }
    i32 into_raw_fd() { return inner_.into_raw_fd(); }
    static File from_inner(sys::fd::unix_::FileDesc fd) { return File(sys::fs::unix_::File::from_inner(std::move(fd))); }
    sys::fd::unix_::FileDesc into_inner() { return inner_.into_inner(); }
    explicit File(sys::fs::unix_::File f) : inner_(std::move(f)) {}

    // Read-only.
    static IoResult<File> open(path::Path p) { return OpenOptions().read(true).open(p); }
    // Write-only, created when missing, truncated when present.
    static IoResult<File> create(path::Path p) { return OpenOptions().write(true).create(true).truncate(true).open(p); }
    // Read and write, and the file must not exist yet.
    static IoResult<File> create_new(path::Path p) {
        return OpenOptions().read(true).write(true).create_new(true).open(p);
    }
    static OpenOptions options() { return OpenOptions(); }

    const sys::fs::unix_::File& as_inner() const { return inner_; }
    i32 as_raw_fd() const { return inner_.as_raw_fd(); }

    // The reader operations (see io/read.hpp); read_to_end and
    // read_to_string reserve what the metadata says is left.
    IoResult<usize> read(BytesMut buf) const { return inner_.read(buf); }
    IoResult<Unit> read_buf(io::BorrowedCursor cursor) const { return inner_.read_buf(cursor); }
    IoResult<usize> read_vectored(Slice<io::IoSliceMut> bufs) const { return inner_.read_vectored(bufs); }
    bool is_read_vectored() const { return true; }
    ZEL_API RawIoResult<usize> read_to_end(vec::Vec<u8>* buf) const ZEL_LINK("_ZN3zel2fs4File11read_to_endE");
    ZEL_API RawIoResult<usize> read_to_string(string::String* buf) const ZEL_LINK("_ZN3zel2fs4File14read_to_stringE");
    IoResult<Unit> read_exact(BytesMut buf) const {
        File& self = const_cast<File&>(*this);
        return io::read::default_read_exact(io::dyn_read(self), buf);
    }

    // The writer operations (see io/traits.hpp).
    IoResult<usize> write(Bytes buf) const { return inner_.write(buf); }
    IoResult<usize> write_vectored(Slice<const io::IoSlice> bufs) const { return inner_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    IoResult<Unit> flush() const { return io::ok(); }
    IoResult<Unit> write_all(Bytes buf) const {
        File& self = const_cast<File&>(*this);
        return io::write::default_write_all(io::WriteTableOf<File>::self_dyn(&self), buf);
    }
    IoResult<Unit> write_fmt(fmt::Arguments args) const {
        File& self = const_cast<File&>(*this);
        return io::write::default_write_fmt(io::WriteTableOf<File>::self_dyn(&self), args);
    }

    // Positional reads and writes: the file position stays where it is.
    IoResult<usize> read_at(BytesMut buf, u64 offset) const { return inner_.read_at(buf, offset); }
    IoResult<Unit> read_buf_at(io::BorrowedCursor cursor, u64 offset) const {
        return inner_.read_buf_at(cursor, offset);
    }
    IoResult<usize> read_vectored_at(Slice<io::IoSliceMut> bufs, u64 offset) const {
        return inner_.read_vectored_at(bufs, offset);
    }
    IoResult<usize> write_at(Bytes buf, u64 offset) const { return inner_.write_at(buf, offset); }
    IoResult<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) const {
        return inner_.write_vectored_at(bufs, offset);
    }

    IoResult<u64> seek(io::SeekFrom pos) const { return inner_.seek(pos); }
    IoResult<u64> stream_position() const { return inner_.stream_position(); }
    IoResult<Unit> rewind() const {
        IoResult<u64> r = seek(io::SeekFrom::start(0));
        if (r.is_err()) return io::err<Unit>(std::move(r.error()));
        return io::ok();
    }
    IoResult<u64> stream_len() const { return inner_.stream_len(); }

    // Cuts or extends the file to `size` bytes (the position stays).
    IoResult<Unit> set_len(u64 size) const { return inner_.truncate(size); }
    IoResult<Unit> sync_all() const { return inner_.fsync(); }
    IoResult<Unit> sync_data() const { return inner_.datasync(); }

    // Advisory whole-file locks (flock); they belong to the open file, so
    // a clone shares them.
    IoResult<Unit> lock() const { return inner_.lock(); }
    IoResult<Unit> lock_shared() const { return inner_.lock_shared(); }
    Result<Unit, TryLockError> try_lock() const { return try_result(inner_.try_lock()); }
    Result<Unit, TryLockError> try_lock_shared() const { return try_result(inner_.try_lock_shared()); }
    IoResult<Unit> unlock() const { return inner_.unlock(); }

    IoResult<Metadata> metadata() const {
        return detail::metadata_of(sys::fs::unix_::fd_metadata(inner_.as_inner().as_raw_fd()));
    }
    IoResult<Unit> set_permissions(Permissions perm) const { return inner_.set_permissions(perm.inner); }
    IoResult<Unit> set_times(FileTimes times) const { return inner_.set_times(times.inner); }
    IoResult<Unit> set_modified(time::SystemTime t) const { return set_times(FileTimes().set_modified(t)); }

    // As a copy endpoint: the descriptor and its metadata.
    sys::io::kernel_copy::linux_::CopyParams properties() const;

    // A second handle to the same open file (position, flags and locks
    // shared), close-on-exec, numbered 3 or above.
    IoResult<File> try_clone() const {
        IoResult<sys::fs::unix_::File> d = inner_.duplicate();
        if (d.is_err()) return IoResult<File>::err(std::move(d.error()));
        return IoResult<File>::ok(File(std::move(d.value_unchecked())));
    }

private:
    static Result<Unit, TryLockError> try_result(IoResult<Unit> r) {
        if (r.is_ok()) return Result<Unit, TryLockError>::ok(Unit{});
        if (r.error().kind() == io::ErrorKind::WouldBlock)
            return Result<Unit, TryLockError>::err(TryLockError::would_block());
        return Result<Unit, TryLockError>::err(TryLockError::error(std::move(r.error())));
    }
    sys::fs::unix_::File inner_;
};
static_assert(sizeof(File) == 4);

// The size hint of the rest of an open file: the size from its metadata
// minus the position (0 when the position lies beyond the size); nothing
// when either is unknown.
ZEL_API Option<usize> buffer_capacity_required(const File* file) ZEL_LINK("_ZN3zel2fs24buffer_capacity_requiredE");

inline IoResult<File> OpenOptions::open(path::Path p) const {
    IoResult<sys::fs::unix_::File> r = _open(p);
    if (r.is_err()) return IoResult<File>::err(std::move(r.error()));
    return IoResult<File>::ok(File(std::move(r.value_unchecked())));
}

}  // namespace zel::fs

namespace zel::fmt {
template <> struct Debug<fs::File> {
    static Result fmt(const fs::File& f, Formatter& out) { return sys::fs::unix_::debug_file(&f.as_inner(), &out); }
};
template <> struct Debug<fs::OpenOptions> {
    static Result fmt(const fs::OpenOptions& o, Formatter& out) {
        return sys::fs::unix_::debug_open_options(&o.inner, &out);
    }
};
template <> struct Debug<fs::FileType> {
    static constexpr auto fn = &fs::debug_file_type;
};
template <> struct Debug<fs::Permissions> {
    static constexpr auto fn = &fs::debug_permissions;
};
template <> struct Debug<fs::Metadata> {
    static constexpr auto fn = &fs::debug_metadata;
};
template <> struct Display<fs::TryLockError> {
    static constexpr auto fn = &fs::display_try_lock_error;
};
template <> struct Debug<fs::TryLockError> {
    static constexpr auto fn = &fs::debug_try_lock_error;
};
}  // namespace zel::fmt
