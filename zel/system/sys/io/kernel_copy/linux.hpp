// Copies that the kernel does without the data passing through the
// process: copy_file_range between regular files, splice where a pipe is
// involved, sendfile from a file. What is not usable is remembered
// process-wide, so later copies do not try again; callers continue with an
// ordinary read/write loop after UseFallback.
#pragma once

#include <atomic>

#include "zel/system/sys/fs/unix.hpp"

#pragma push_macro("linux")
#undef linux

namespace zel::sys::io::kernel_copy::linux_ {

using zel::io::IoResult;
using zel::io::RawIoResult;

// copy_file_range: 0 not known yet, 1 unavailable, 2 available.
inline constexpr u8 CFR_UNKNOWN = 0;
inline constexpr u8 CFR_UNAVAILABLE = 1;
inline constexpr u8 CFR_AVAILABLE = 2;
ZEL_API extern constinit std::atomic<u8> COPY_FILE_RANGE_STATE
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux21COPY_FILE_RANGE_STATEE");
// Cleared once splice or sendfile is refused (EPERM, ENOSYS).
ZEL_API extern constinit std::atomic<bool> SPLICE_AVAILABLE
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux16SPLICE_AVAILABLEE");
ZEL_API extern constinit std::atomic<bool> SENDFILE_AVAILABLE
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux18SENDFILE_AVAILABLEE");

// Chunk sizes of one call.
inline constexpr usize COPY_FILE_RANGE_CHUNK = 0x40000000;
inline constexpr usize SENDFILE_SPLICE_CHUNK = 0x7ffff000;

class KernelCopyOutcome {
public:
    enum class Kind : u8 { Done, Failed, UseFallback };

    static KernelCopyOutcome done(u64 n) { return KernelCopyOutcome(Kind::Done, n, None); }
    static KernelCopyOutcome failed(zel::io::Error e, u64 n) {
        return KernelCopyOutcome(Kind::Failed, n, Option<zel::io::Error>(std::move(e)));
    }
    static KernelCopyOutcome use_fallback(u64 n) { return KernelCopyOutcome(Kind::UseFallback, n, None); }

    Kind kind() const { return kind_; }
    // Bytes copied before the outcome.
    u64 copied() const { return copied_; }
    // The error of Failed.
    zel::io::Error& error() { return error_.value(); }
    zel::io::Error take_error() { return error_.take(); }

private:
    KernelCopyOutcome(Kind k, u64 n, Option<zel::io::Error> e) : kind_(k), copied_(n), error_(std::move(e)) {}
    Kind kind_;
    u64 copied_;
    Option<zel::io::Error> error_;
};

enum class KernelCopyMode : u8 { Sendfile, Splice };

// copy_file_range from reader to writer at their file positions, up to
// max_len bytes.
ZEL_API KernelCopyOutcome copy_regular_files(i32 reader, i32 writer, u64 max_len)
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux18copy_regular_filesE");
// Whether the call exists when one was refused: with both descriptors -1
// it fails with EBADF exactly when the kernel has it. Returns the new state.
ZEL_API u8 probe_copy_file_range_support()
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux18copy_regular_files29probe_copy_file_range_supportE");
// splice or sendfile from reader to writer, up to max_len bytes.
ZEL_API KernelCopyOutcome sendfile_splice(KernelCopyMode mode, i32 reader, i32 writer, u64 max_len)
    ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux15sendfile_spliceE");

// What a copy endpoint knows of its descriptor.
struct DescriptorMeta {
    enum class Kind : u8 { Metadata, Socket, Pipe, NoneObtained };
    Kind kind;
    fs::unix_::FileAttr attr;  // for Metadata

    // Pipes, and anything unknown, may be spliced.
    bool maybe_fifo() const {
        switch (kind) {
            case Kind::Metadata: return attr.file_type().is_fifo();
            case Kind::Socket: return false;
            case Kind::Pipe: return true;
            case Kind::NoneObtained: return true;
        }
        return false;
    }
    // Regular files with a length (files in /proc report 0 and must be
    // read) and block devices can feed sendfile.
    bool potential_sendfile_source() const {
        if (kind != Kind::Metadata) return false;
        fs::unix_::FileType t = attr.file_type();
        return (t.is_file() && attr.size() > 0) || t.is_block_device();
    }
    // copy_file_range wants regular files; an input must report a length.
    bool copy_file_range_candidate(bool input) const {
        if (kind != Kind::Metadata || !attr.file_type().is_file()) return false;
        return !input || attr.size() > 0;
    }
};

// What a copy endpoint reports about itself: its descriptor and what is
// known of it (files and the locked standard streams have one).
struct CopyParams {
    DescriptorMeta meta;
    i32 fd;
};

// statx (AT_EMPTY_PATH) or fstat64 of the descriptor; NoneObtained on any
// error.
ZEL_API DescriptorMeta fd_to_meta(i32 fd) ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux10fd_to_metaE");

// Everything from reader to writer (descriptors the caller keeps): the
// kernel paths the two ends allow, then a read/write loop. Interruptions
// are retried. Returns the bytes copied.
ZEL_API RawIoResult<u64> copy_fds(i32 reader, i32 writer) ZEL_LINK("_ZN3zel3sys2io11kernel_copy5linux8copy_fdsE");

}  // namespace zel::sys::io::kernel_copy::linux_

#pragma pop_macro("linux")
