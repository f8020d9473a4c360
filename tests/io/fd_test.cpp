// Descriptors, pipes and copies against the kernel: real faults (/dev/full,
// a pipe without reader, a closed descriptor), the flags the kernel keeps,
// the 1024-slice cap, and copies between every pair of endpoint kinds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io_support.hpp"
#include "zel/system/sys/fd/unix.hpp"
#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/sys/io/kernel_copy/linux.hpp"
#include "zel/system/sys/pipe/unix.hpp"

using namespace io_test;
using zel::io::IoResult;
using zel::sys::fd::unix_::FileDesc;
namespace kc = zel::sys::io::kernel_copy::linux_;

namespace {

// The OS code of a failed primitive's error (0 for success), through the
// owning result the raw one converts into.
template <typename T> int code_of(zel::Result<T, io::RawError> raw) {
    // The conversion gives the error an owner that releases it on return. An error that carries no
    // OS code also comes out as 0.
    io::IoResult<T> r = std::move(raw);
    return r.is_ok() ? 0 : r.error().raw_os_error().value_or(0);
}

// Bytes borrow: from a string that outlives them, or from a literal;
// never from a temporary.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }
// N counts the terminating nul of the literal, so it is left out: "xyz" has N = 4 and gives 3
// bytes.
template <usize N> Bytes bytes_of(const char (&lit)[N]) { return Bytes(reinterpret_cast<const u8*>(lit), N - 1); }
// Bytes only points at the text, so a temporary string would leave it dangling; the deleted
// overload turns that into a compile error. Literals still pick the array overload, which needs no
// conversion.
Bytes bytes_of(std::string&&) = delete;

std::string pattern(usize n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes, which would hide a block copied to the wrong place. The
    // i / 251 term shifts the sequence: byte 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1.
    for (usize i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// A file under TMPDIR (or /tmp), removed at the end.
struct TempFile {
    std::string path;
    int fd = -1;
    explicit TempFile(const std::string& content = "") {
        const char* dir = getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/zel_io_XXXXXX";
        // mkstemp replaces the XXXXXX in place, so path holds the real name afterwards, which
        // contents() and the destructor depend on.
        fd = mkstemp(path.data());
        if (!content.empty()) {
            // A fatal assertion returns from the function, which a constructor does not allow, so
            // this check is an EXPECT.
            EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        }
        // Writing left the offset at the end; tests read from the start and compare positions
        // against 0.
        lseek(fd, 0, SEEK_SET);
    }
    ~TempFile() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
    std::string contents() const {
        std::string s;
        // A descriptor opened anew has its own offset, so reading the file here does not move the
        // position of fd, which tests check.
        int f = open(path.c_str(), O_RDONLY);
        char buf[65536];
        for (ssize_t n; (n = read(f, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
        close(f);
        return s;
    }
};

FileDesc open_fd(const char* path, int flags) { return FileDesc::from_raw_fd(open(path, flags | O_CLOEXEC)); }

TEST(FileDesc, RealFaults) {
    // No space left on /dev/full.
    {
        FileDesc full = open_fd("/dev/full", O_WRONLY);
        IoResult<usize> r = full.write(bytes_of("x"));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().raw_os_error().value_or(0), ENOSPC);
        EXPECT_EQ(r.error().kind(), io::ErrorKind::StorageFull);
        IoResult<Unit> all = io::dyn_write(full).write_all(bytes_of("xyz"));
        ASSERT_TRUE(all.is_err());
        EXPECT_EQ(all.error().kind(), io::ErrorKind::StorageFull);
    }
    // A pipe whose reader is gone, SIGPIPE ignored.
    {
        struct sigaction old {
        }, ign{};
        // By default SIGPIPE would end the process before write could return EPIPE. The former
        // action is kept in old and put back at the end of the block.
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old);
        auto p = io::pipe::pipe();
        ASSERT_TRUE(p.is_ok());
        { io::pipe::PipeReader gone = std::move(p.value().reader); }
        // The reader was moved into a local of the inner block and closed at its brace, so this
        // write finds a pipe without a reader.
        IoResult<usize> r = p.value().writer.write(bytes_of("data"));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().raw_os_error().value_or(0), EPIPE);
        EXPECT_EQ(r.error().kind(), io::ErrorKind::BrokenPipe);
        sigaction(SIGPIPE, &old, nullptr);
    }
    // A closed descriptor: every primitive reports EBADF.
    {
        int raw = open("/dev/null", O_RDWR | O_CLOEXEC);
        close(raw);
        // The number stays invalid only while nothing else opens a descriptor, since the kernel
        // hands out the lowest free one. No descriptor may be opened between the close and the
        // calls below.
        FileDesc fd = FileDesc::from_raw_fd(raw);
        u8 buf[4];
        io::IoSliceMut ms[] = {io::IoSliceMut(BytesMut(buf, 4))};
        io::IoSlice cs[] = {io::IoSlice(Bytes(buf, 4))};
        io::BorrowedBuf bb = io::BorrowedBuf::uninit(buf, 4);
        vec::Vec<u8> v;
        int codes[] = {
            code_of(fd.read(BytesMut(buf, 4))),
            code_of(fd.write(Bytes(buf, 4))),
            code_of(fd.read_vectored(Slice<io::IoSliceMut>(ms, 1))),
            code_of(fd.write_vectored(Slice<const io::IoSlice>(cs, 1))),
            code_of(fd.read_at(BytesMut(buf, 4), 0)),
            code_of(fd.write_at(Bytes(buf, 4), 0)),
            code_of(fd.read_buf(bb.unfilled())),
            code_of(fd.read_to_end(&v)),
            code_of(fd.set_cloexec()),
            code_of(fd.set_nonblocking(true)),
            code_of(fd.duplicate()),
        };
        // A primitive that succeeded would give 0 here and fail the comparison too.
        for (int c : codes) EXPECT_EQ(c, EBADF);
        // The failing read_to_end must not leave an allocation behind in the vector.
        EXPECT_EQ(v.capacity(), 0u);
        (void)fd.into_raw_fd();  // already closed
    }
}

TEST(FileDesc, PositionalReadsAndWritesLeaveThePositionAlone) {
    TempFile t("0123456789");
    // dup gives a second number for the same open file, so both share one offset, yet fd and t can
    // each close their own.
    FileDesc fd = FileDesc::from_raw_fd(dup(t.fd));
    // The file becomes 012AB56789 here, and 012AB56xyz after the vectored write at 7.
    ASSERT_EQ(fd.write_at(bytes_of("AB"), 3).value(), 2u);
    io::IoSlice cs[] = {io::IoSlice(bytes_of("x")), io::IoSlice(bytes_of("yz"))};
    ASSERT_EQ(fd.write_vectored_at(Slice<const io::IoSlice>(cs, 2), 7).value(), 3u);
    u8 a[3], b[2];
    io::IoSliceMut ms[] = {io::IoSliceMut(BytesMut(a, 3)), io::IoSliceMut(BytesMut(b, 2))};
    // Five bytes from offset 2 fill the slices in order: "2AB" goes to a and "56" to b.
    ASSERT_EQ(fd.read_vectored_at(Slice<io::IoSliceMut>(ms, 2), 2).value(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3) + std::string(reinterpret_cast<char*>(b), 2), "2AB56");
    u8 c[4];
    io::BorrowedBuf bb = io::BorrowedBuf::uninit(c, 4);
    ASSERT_TRUE(fd.read_buf_at(bb.unfilled(), 8).is_ok());
    EXPECT_EQ(bb.filled, 2u);  // "yz": the end of the file
    // The offset is still where the constructor put it, so none of the calls above moved it, not
    // even for a moment that was later undone by reading on.
    EXPECT_EQ(lseek(fd.as_raw_fd(), 0, SEEK_CUR), 0);
    EXPECT_EQ(t.contents(), "012AB56xyz");
}

TEST(FileDesc, FlagsAsTheKernelKeepsThem) {
    int raw = open("/dev/null", O_RDONLY);  // without close-on-exec
    FileDesc fd = FileDesc::from_raw_fd(raw);
    ASSERT_EQ(fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(fd.set_cloexec().is_ok());
    EXPECT_NE(fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(fd.set_cloexec().is_ok());  // already set: no change
    EXPECT_NE(fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);

    IoResult<FileDesc> d = fd.duplicate();
    ASSERT_TRUE(d.is_ok());
    // The copy must stay clear of 0, 1 and 2, the numbers of the standard streams.
    EXPECT_GE(d.value().as_raw_fd(), 3);
    EXPECT_NE(d.value().as_raw_fd(), raw);
    // Close-on-exec belongs to the descriptor and not to the open file, so a copy does not inherit
    // it and has to be given its own.
    EXPECT_NE(fcntl(d.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);

    auto p = io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    int rfd = p.value().reader.fd().as_raw_fd();
    EXPECT_NE(fcntl(rfd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(p.value().writer.fd().as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(p.value().reader.fd().set_nonblocking(true).is_ok());
    EXPECT_NE(fcntl(rfd, F_GETFL) & O_NONBLOCK, 0);
    u8 buf[4];
    // The pipe is empty and its writer is still open, so a blocking read would wait forever; the
    // flag has to be set before this call.
    IoResult<usize> r = p.value().reader.read(BytesMut(buf, 4));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), io::ErrorKind::WouldBlock);
    ASSERT_TRUE(p.value().reader.fd().set_nonblocking(false).is_ok());
    EXPECT_EQ(fcntl(rfd, F_GETFL) & O_NONBLOCK, 0);
}

TEST(Pipe, ClonesShareTheChannel) {
    auto p = io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    auto w2 = p.value().writer.try_clone();
    ASSERT_TRUE(w2.is_ok());
    EXPECT_GE(w2.value().fd().as_raw_fd(), 3);
    ASSERT_TRUE(io::dyn_write(p.value().writer).write_all(bytes_of("one,")).is_ok());
    ASSERT_TRUE(io::dyn_write(w2.value()).write_all(bytes_of("two")).is_ok());
    { io::pipe::PipeWriter a = std::move(p.value().writer); }
    { io::pipe::PipeWriter b = std::move(w2.value()); }
    auto r2 = p.value().reader.try_clone();
    ASSERT_TRUE(r2.is_ok());
    string::String s;
    IoResult<usize> n = io::dyn_read(r2.value()).read_to_string(&s);
    // Reading to the end finishes only when every write end is closed, so both writers were
    // destroyed before it. The two texts are short enough to wait in the pipe until then.
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(text(s), "one,two");
}

// More than the kernel's slice limit: one call takes the first 1024.
TEST(FileDesc, VectoredCallsTakeAtMost1024Slices) {
    auto p = io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    std::string data(2000, 'v');
    std::vector<io::IoSlice> slices;
    // Each slice points at a single byte of data, so data must not change its size while slices is
    // in use.
    for (usize i = 0; i < 2000; ++i) slices.push_back(io::IoSlice(Bytes(reinterpret_cast<const u8*>(&data[i]), 1)));
    IoResult<usize> n = p.value().writer.write_vectored(Slice<const io::IoSlice>(slices.data(), slices.size()));
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 1024u);
    // write_all_vectored goes on until everything is out.
    ASSERT_TRUE(
        io::dyn_write(p.value().writer).write_all_vectored(Slice<io::IoSlice>(slices.data(), slices.size())).is_ok());
    // The pipe now holds 1024 + 2000 = 3024 bytes, well within its default capacity, so no reader
    // was needed meanwhile.
    std::vector<u8> back(4000);
    std::vector<io::IoSliceMut> ms;
    for (usize i = 0; i < 2000; ++i) ms.push_back(io::IoSliceMut(BytesMut(&back[2 * i], 2)));
    IoResult<usize> r = p.value().reader.read_vectored(Slice<io::IoSliceMut>(ms.data(), ms.size()));
    ASSERT_TRUE(r.is_ok());
    // 1024 slices of 2 bytes take 2048 bytes. As 3024 were waiting, it is the slice limit that
    // ends the read and not a lack of data.
    EXPECT_EQ(r.value(), 2048u);
}

TEST(FileDesc, ReadToEndOfAPipeFedByAThread) {
    auto p = io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    // This is more than a pipe holds by default, so the writer blocks until someone reads and
    // needs its own thread.
    std::string data = pattern(300000);
    io::pipe::PipeWriter w = std::move(p.value().writer);
    std::thread feeder([&] {
        IoResult<Unit> r = io::dyn_write(w).write_all(bytes_of(data));
        EXPECT_TRUE(r.is_ok());
        // Moving the writer into a local closes it when the thread's function ends; without that,
        // read_to_end would never see the end of the data.
        io::pipe::PipeWriter gone = std::move(w);
    });
    vec::Vec<u8> v;
    IoResult<usize> n = p.value().reader.read_to_end(&v);
    // The join comes before the assertions, because a fatal one returns and destroying a thread
    // that is still joinable ends the program.
    feeder.join();
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.len()), data);
}

TEST(Metadata, OfDescriptors) {
    TempFile t("hello");
    IoResult<sys::fs::unix_::FileAttr> a = sys::fs::unix_::fd_metadata(t.fd);
    ASSERT_TRUE(a.is_ok());
    struct stat64 st;
    ASSERT_EQ(fstat64(t.fd, &st), 0);
    EXPECT_EQ(a.value().size(), 5u);
    EXPECT_TRUE(a.value().file_type().is_file());
    EXPECT_EQ(a.value().stat.st_ino, st.st_ino);
    EXPECT_EQ(a.value().stat.st_dev, st.st_dev);
    EXPECT_EQ(a.value().stat.st_mode, st.st_mode);
    EXPECT_EQ(a.value().stat.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    // The test expects a kernel on which statx works; statx_extra below has to be filled in as
    // well.
    EXPECT_EQ(sys::fs::unix_::STATX_STATE.load(), sys::fs::unix_::STATX_PRESENT);
    ASSERT_TRUE(a.value().statx_extra.is_some());

    auto p = io::pipe::pipe();
    ASSERT_TRUE(p.is_ok());
    kc::DescriptorMeta m = kc::fd_to_meta(p.value().reader.fd().as_raw_fd());
    EXPECT_EQ(m.kind, kc::DescriptorMeta::Kind::Metadata);
    EXPECT_TRUE(m.maybe_fifo());
    EXPECT_FALSE(m.copy_file_range_candidate(true));
    EXPECT_EQ(kc::fd_to_meta(-1).kind, kc::DescriptorMeta::Kind::NoneObtained);
    // With no metadata to go by, the answer has to allow for a pipe.
    EXPECT_TRUE(kc::fd_to_meta(-1).maybe_fifo());
    kc::DescriptorMeta f = kc::fd_to_meta(t.fd);
    EXPECT_TRUE(f.copy_file_range_candidate(true));
    EXPECT_TRUE(f.potential_sendfile_source());
    EXPECT_FALSE(f.maybe_fifo());
}

TEST(KernelCopy, ZeroLengthMakesNoCall) {
    // Descriptors that could never be copied: a call would fail.
    kc::KernelCopyOutcome o = kc::copy_regular_files(-1, -1, 0);
    EXPECT_EQ(o.kind(), kc::KernelCopyOutcome::Kind::Done);
    EXPECT_EQ(o.copied(), 0u);
}

// Every pair of endpoint kinds copies exactly the bytes; the offsets of
// files move by what was copied.
TEST(KernelCopy, CopiesBetweenEndpointKinds) {
    // 1048580 bytes are more than a pipe or socket buffer holds by default, so those copies need
    // several rounds.
    std::string data = pattern(1 << 20) + "tail";
    enum Kind { File, Pipe, Socket };
    const char* names[] = {"file", "pipe", "socket"};
    for (Kind from : {File, Pipe, Socket}) {
        for (Kind to : {File, Pipe, Socket}) {
            TempFile src(from == File ? data : ""), dst;
            // A descriptor left at -1 marks a side that needs no helper; its thread then returns
            // at once, so both can be joined in every case.
            int rfd = -1, wfd = -1, feed = -1, drain = -1;
            int fds[2];
            if (from == File) {
                rfd = src.fd;
                lseek(rfd, 3, SEEK_SET);  // from the position on
            } else {
                if (from == Pipe) ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
                else ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
                // fds[0] is the read end of a pipe and fds[1] the write end; socket pairs work
                // both ways, so the same assignment fits them. The values are saved here because
                // the target side reuses the array.
                rfd = fds[0];
                feed = fds[1];
            }
            if (to == File) {
                wfd = dst.fd;
            } else {
                if (to == Pipe) ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
                else ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
                drain = fds[0];
                wfd = fds[1];
            }
            std::string expect = from == File ? data.substr(3) : data;
            std::thread feeder([&] {
                if (feed < 0) return;
                usize off = 0;
                while (off < data.size()) {
                    ssize_t n = write(feed, data.data() + off, data.size() - off);
                    if (n <= 0) break;
                    // A write may take only part of the data, so the next one starts where it
                    // stopped.
                    off += static_cast<usize>(n);
                }
                // Closing this end is what tells copy_fds that the source has ended.
                close(feed);
            });
            std::string drained;
            std::thread drainer([&] {
                if (drain < 0) return;
                char buf[65536];
                for (ssize_t n; (n = read(drain, buf, sizeof buf)) > 0;) drained.append(buf, static_cast<size_t>(n));
            });
            IoResult<u64> n = kc::copy_fds(rfd, wfd);
            // The drainer reads until the end of the data, which comes only once this end is
            // closed, so the close must precede its join. A file's descriptor is left to TempFile.
            if (to != File) close(wfd);
            feeder.join();
            drainer.join();
            if (from != File) close(rfd);
            if (drain >= 0) close(drain);
            // This waits until the threads are joined and the descriptors closed, since a failure
            // returns from the test. The join also makes drained readable here.
            ASSERT_TRUE(n.is_ok()) << names[from] << " -> " << names[to];
            EXPECT_EQ(n.value(), expect.size()) << names[from] << " -> " << names[to];
            std::string got = to == File ? dst.contents() : drained;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of a
            // megabyte each.
            EXPECT_TRUE(got == expect) << names[from] << " -> " << names[to] << ": " << got.size() << " bytes";
            if (from == File) {
                // The copy started at 3 and moved 1048577 bytes, so the source has to stand at
                // 1048580, the full size.
                EXPECT_EQ(lseek(rfd, 0, SEEK_CUR), static_cast<off_t>(data.size()));
            }
        }
    }
}

}  // namespace
