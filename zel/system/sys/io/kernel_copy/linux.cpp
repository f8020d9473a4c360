/*
 * Copies bytes between two descriptors, preferring kernel calls and ending with a read/write loop.
 * copy_fds looks at the type of both ends and tries copy_file_range, splice and sendfile in that
 * order where the types allow; each attempt finishes the copy, fails it, or hands over to the next
 * with the bytes moved so far. The calls work at the descriptors' own file positions, so each
 * mechanism resumes where the previous one stopped.
 */
#include "zel/system/sys/io/kernel_copy/linux.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "zel/alloc_layer/io/copy.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/sys/io/error/unix.hpp"

// Older C libraries lack copy_file_range: bound weakly, the raw call
// otherwise.
extern "C" ssize_t copy_file_range(int fd_in, off64_t* off_in, int fd_out, off64_t* off_out, size_t len,
                                   unsigned int flags) __attribute__((weak));

#pragma push_macro("linux")
#undef linux

namespace zel::sys::io::kernel_copy::linux_ {

constinit std::atomic<u8> COPY_FILE_RANGE_STATE{CFR_UNKNOWN};
constinit std::atomic<bool> SPLICE_AVAILABLE{true};
constinit std::atomic<bool> SENDFILE_AVAILABLE{true};

namespace {

using zel::io::Error;

// Relaxed order is enough because each flag stands alone and publishes no other data; a thread
// that sees an old value merely makes one more attempt.
constexpr auto RELAXED = std::memory_order_relaxed;

ssize_t call_copy_file_range(int in, int out, usize len) {
    // A weak symbol that the C library does not define has a null address, hence the test before
    // the call. Null offsets make the kernel use and advance the file positions.
    if (::copy_file_range != nullptr) return ::copy_file_range(in, nullptr, out, nullptr, len, 0);
    return ::syscall(SYS_copy_file_range, in, nullptr, out, nullptr, len, 0u);
}

u64 min_u64(u64 a, u64 b) { return a < b ? a : b; }

}  // namespace

u8 probe_copy_file_range_support() {
    // Both descriptors invalid: a kernel that has the call answers EBADF;
    // a sandbox that refuses it answers EPERM or ENOSYS.
    if (call_copy_file_range(-1, -1, 1) != -1) panicking::panic("unexpected copy_file_range probe success", ZEL_HERE());
    return errno == EBADF ? CFR_AVAILABLE : CFR_UNAVAILABLE;
}

KernelCopyOutcome copy_regular_files(i32 reader, i32 writer, u64 max_len) {
    // The state is read once, so the local value stays CFR_UNKNOWN for the whole first copy, and
    // the stores below may repeat with the same result.
    const u8 state = COPY_FILE_RANGE_STATE.load(RELAXED);
    if (state == CFR_UNAVAILABLE) return KernelCopyOutcome::use_fallback(0);
    if (max_len == 0) return KernelCopyOutcome::done(0);
    u64 written = 0;
    while (written < max_len) {
        // A max_len of 2.5 GiB is copied in requests of 1 GiB, 1 GiB and 0.5 GiB. The kernel may
        // copy less than asked, so the remainder is worked out again on each turn.
        usize chunk = static_cast<usize>(min_u64(max_len - written, COPY_FILE_RANGE_CHUNK));
        ssize_t r = call_copy_file_range(reader, writer, chunk);
        if (r == -1) {
            int e = errno;
            switch (e) {
                case EPERM:
                case ENOSYS:
                case EOPNOTSUPP:
                    // The fallback is taken only before the first byte; a refusal after progress
                    // is reported as a failure together with the count.
                    if (written > 0) return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
                    // Refused outright: tell a sandbox's refusal from a call
                    // that only cannot serve these descriptors.
                    if (state == CFR_UNKNOWN) COPY_FILE_RANGE_STATE.store(probe_copy_file_range_support(), RELAXED);
                    return KernelCopyOutcome::use_fallback(0);
                case EBADF:
                case EXDEV:
                case EINVAL:
                    if (written > 0) return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
                    // The call exists; these descriptors just cannot use it.
                    if (state == CFR_UNKNOWN) COPY_FILE_RANGE_STATE.store(CFR_AVAILABLE, RELAXED);
                    return KernelCopyOutcome::use_fallback(0);
                // Unlike the other fallbacks this one can carry a count: the file positions have
                // already moved, so the next mechanism continues after those bytes.
                case EOVERFLOW: return KernelCopyOutcome::use_fallback(written);
                default: return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
            }
        }
        if (state == CFR_UNKNOWN) COPY_FILE_RANGE_STATE.store(CFR_AVAILABLE, RELAXED);
        // Zero after some bytes is the end of the input. Zero on the first call is ambiguous, so
        // the fallback has to find out whether there is anything to read.
        if (r == 0) {
            // Some file systems report 0 for files they cannot copy this way.
            if (written == 0) return KernelCopyOutcome::use_fallback(0);
            return KernelCopyOutcome::done(written);
        }
        written += static_cast<u64>(r);
    }
    return KernelCopyOutcome::done(written);
}

KernelCopyOutcome sendfile_splice(KernelCopyMode mode, i32 reader, i32 writer, u64 max_len) {
    std::atomic<bool>& available = mode == KernelCopyMode::Splice ? SPLICE_AVAILABLE : SENDFILE_AVAILABLE;
    if (!available.load(RELAXED)) return KernelCopyOutcome::use_fallback(0);
    u64 written = 0;
    while (written < max_len) {
        usize chunk = static_cast<usize>(min_u64(max_len - written, SENDFILE_SPLICE_CHUNK));
        // The two calls take their descriptors in opposite order: splice wants the source first,
        // sendfile the target.
        ssize_t r = mode == KernelCopyMode::Splice ? ::splice(reader, nullptr, writer, nullptr, chunk, 0)
                                                   : ::sendfile64(writer, reader, nullptr, chunk);
        // Zero counts as the end of input even when nothing was copied, unlike in
        // copy_regular_files, where it leads to the fallback.
        if (r == 0) break;
        if (r > 0) {
            written += static_cast<u64>(r);
            continue;
        }
        int e = errno;
        switch (e) {
            case EPERM:
            case ENOSYS:
                // Refused by the kernel or a sandbox: never again in this
                // process. That happens before the first byte or not at all.
                available.store(false, RELAXED);
                if (ZEL_UNLIKELY(written != 0))
                    panicking::panic("splice or sendfile refused after bytes were copied", ZEL_HERE());
                return KernelCopyOutcome::use_fallback(0);
            case EINVAL:
                // Before any byte: these descriptors cannot use the call.
                // After some: another thread changed a descriptor's flags
                // (O_APPEND on the target, say); that is the caller's
                // failure, with what was copied.
                if (written != 0) return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
                return KernelCopyOutcome::use_fallback(0);
            case EOVERFLOW:
                if (mode == KernelCopyMode::Sendfile) return KernelCopyOutcome::use_fallback(written);
                return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
            // EINTR lands here too; drive recognises it in the failed outcome and calls again.
            default: return KernelCopyOutcome::failed(zel::io::Error::from_raw_os_error(e), written);
        }
    }
    return KernelCopyOutcome::done(written);
}

DescriptorMeta fd_to_meta(i32 fd) {
    IoResult<fs::unix_::FileAttr> r = fs::unix_::fd_metadata(fd);
    // The error itself is dropped. With NoneObtained, copy_fds skips copy_file_range and lets
    // splice be tried, since maybe_fifo answers true for an unknown descriptor.
    if (r.is_err()) return DescriptorMeta{DescriptorMeta::Kind::NoneObtained, {}};
    return DescriptorMeta{DescriptorMeta::Kind::Metadata, r.value()};
}

namespace {

// A descriptor the caller keeps, as a reader and writer for the loop.
struct RawFd {
    i32 fd;
    IoResult<usize> read(BytesMut b) {
        ssize_t r = ::read(fd, b.ptr, b.len);
        if (r == -1) return IoResult<usize>::err(zel::io::Error::last_os_error());
        return IoResult<usize>::ok(static_cast<usize>(r));
    }
    IoResult<Unit> read_buf(zel::io::BorrowedCursor c) {
        ssize_t r = ::read(fd, c.as_mut_ptr(), c.capacity());
        if (r == -1) return IoResult<Unit>::err(zel::io::Error::last_os_error());
        // The cursor advances only by what read returned, and not at all on an error, so unread
        // buffer space is never counted as data.
        c.advance(static_cast<usize>(r));
        return zel::io::ok();
    }
    IoResult<usize> write(Bytes b) {
        ssize_t r = ::write(fd, b.ptr, b.len);
        if (r == -1) return IoResult<usize>::err(zel::io::Error::last_os_error());
        return IoResult<usize>::ok(static_cast<usize>(r));
    }
    IoResult<Unit> flush() { return zel::io::ok(); }
};

// In practice the copy ends at the end of the input, not at this bound.
constexpr u64 NO_LIMIT = ~u64{0};

// Runs one kernel mechanism until it finishes, fails or wants the
// fallback; interruptions continue it. True when the copy is complete.
template <typename F> bool drive(F&& step, u64& written, Option<Error>& error) {
    for (;;) {
        KernelCopyOutcome o = step(NO_LIMIT - written);
        // The count is added before the outcome is examined, so bytes moved ahead of an
        // interruption are kept and the next step asks only for the rest.
        written += o.copied();
        switch (o.kind()) {
            case KernelCopyOutcome::Kind::Done: return true;
            case KernelCopyOutcome::Kind::UseFallback: return false;
            case KernelCopyOutcome::Kind::Failed:
                if (o.error().is_interrupted()) continue;
                error = Option<Error>(o.take_error());
                // A real failure also answers true: it means that no further mechanism should be
                // tried, and the caller tells the cases apart by whether error is set.
                return true;
        }
    }
}

}  // namespace

RawIoResult<u64> copy_fds(i32 reader, i32 writer) {
    DescriptorMeta in = fd_to_meta(reader);
    DescriptorMeta out = fd_to_meta(writer);
    u64 written = 0;
    Option<Error> error;
    auto finish = [&]() {
        if (error.is_some()) return IoResult<u64>::err(error.take());
        return IoResult<u64>::ok(written);
    };
    // The attempts are separate ifs, not alternatives. A non-empty regular file copied to another
    // file system may get EXDEV here, skips splice because neither end is a pipe, and goes on to
    // sendfile. A regular file reporting length 0 skips all three unless the writer may be a pipe.
    if (in.copy_file_range_candidate(true) && out.copy_file_range_candidate(false)) {
        if (drive([&](u64 max) { return copy_regular_files(reader, writer, max); }, written, error)) return finish();
    }
    if (in.maybe_fifo() || out.maybe_fifo()) {
        if (drive([&](u64 max) { return sendfile_splice(KernelCopyMode::Splice, reader, writer, max); }, written,
                  error))
            return finish();
    }
    if (in.potential_sendfile_source()) {
        if (drive([&](u64 max) { return sendfile_splice(KernelCopyMode::Sendfile, reader, writer, max); }, written,
                  error))
            return finish();
    }
    RawFd r{reader}, w{writer};
    IoResult<u64> rest = zel::io::copy::generic_copy(zel::io::dyn_read(r), zel::io::dyn_write(w));
    if (rest.is_err()) return rest;
    // The loop counts only its own bytes, so those already moved by the kernel calls are added.
    return IoResult<u64>::ok(written + rest.value());
}

}  // namespace zel::sys::io::kernel_copy::linux_

#pragma pop_macro("linux")
