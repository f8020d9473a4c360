// Open files: the opening options (their checks before any call, the
// flags the kernel then reports), reads, writes, seeking and positional
// I/O, lengths, syncing, cloning and the Debug forms, each against what the
// kernel or Python's os module says of the same file.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/alloc_layer/io/buffered/buffered.hpp"
#include "zel/system/fs/copy.hpp"
#include "zel/system/fs/fs.hpp"

namespace {

using zel::u64;
using zel::u8;
using zel::usize;
using zel::io::IoResult;
using zel::io::SeekFrom;

std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }
std::string display(const zel::io::Error& e) { return text(zel::format<"{}">(e)); }
zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const u8*>(s.data()), s.size()));
}
zel::Bytes bytes_of(const std::string& s) { return zel::Bytes(reinterpret_cast<const u8*>(s.data()), s.size()); }

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using zel_test::TempDir;

struct Opts {
    bool read, write, append, truncate, create, create_new;
    zel::fs::OpenOptions make() const {
        zel::fs::OpenOptions o;
        o.read(read).write(write).append(append).truncate(truncate).create(create).create_new(create_new);
        return o;
    }
};

// Every combination of the six options: an invalid one fails with its
// text before any call (the directory does not exist, so a call would say
// NotFound), a valid one opens with the access mode the kernel reports.
TEST(OpenOptions, ChecksInOrderThenAccessFlags) {
    TempDir t;
    const std::string missing_dir = t / "no/such/file";
    for (int bits = 0; bits < 64; ++bits) {
        Opts o{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16), bool(bits & 32)};
        std::string expected_error;
        bool creates = o.truncate || o.create || o.create_new;
        if (!o.read && !o.write && !o.append)
            expected_error = creates ? "creating or truncating a file requires write or append access"
                                     : "must specify at least one of read, write, or append access";
        else if (!o.write && !o.append && creates)
            expected_error = "creating or truncating a file requires write or append access";
        else if (o.append && o.truncate && !o.create_new) expected_error = "append and truncate cannot both be enabled";
        SCOPED_TRACE(bits);
        IoResult<zel::fs::File> bad = o.make().open(path_of(missing_dir));
        ASSERT_TRUE(bad.is_err());
        if (!expected_error.empty()) {
            EXPECT_EQ(bad.error().kind(), zel::io::ErrorKind::InvalidInput);
            EXPECT_EQ(display(bad.error()), expected_error);
            continue;
        }
        EXPECT_EQ(bad.error().raw_os_error().value(), ENOENT);
        // A valid combination on an existing file (create_new needs a new one).
        std::string p = t.write("f" + std::to_string(bits), "0123456789");
        if (o.create_new) std::filesystem::remove(p);
        IoResult<zel::fs::File> f = o.make().open(path_of(p));
        ASSERT_TRUE(f.is_ok()) << display(f.error());
        int fd = f.value().as_raw_fd();
        int fl = fcntl(fd, F_GETFL);
        int access = o.read && (o.write || o.append) ? O_RDWR : o.read ? O_RDONLY : O_WRONLY;
        EXPECT_EQ(fl & O_ACCMODE, access);
        EXPECT_EQ((fl & O_APPEND) != 0, o.append);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        // Truncation (create_new makes a new, empty file anyway).
        EXPECT_EQ(st.st_size, o.truncate || o.create_new ? 0 : 10);
    }
}

// Creation flags as the kernel applies them, custom flags without their
// access bits, and the mode of a new file.
TEST(OpenOptions, CreationCustomFlagsAndMode) {
    TempDir t;
    std::string existing = t.write("e", "abc");
    auto opts = [] { return zel::fs::File::options(); };
    // create alone: a missing file appears, an existing one is kept.
    ASSERT_TRUE(opts().write(true).create(true).open(path_of(t / "new")).is_ok());
    EXPECT_TRUE(std::filesystem::exists(t / "new"));
    ASSERT_TRUE(opts().write(true).create(true).open(path_of(existing)).is_ok());
    EXPECT_EQ(slurp(existing), "abc");
    // create_new on an existing file, even with create and truncate.
    IoResult<zel::fs::File> e = opts().write(true).create(true).truncate(true).create_new(true).open(path_of(existing));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().raw_os_error().value(), EEXIST);
    EXPECT_EQ(e.error().kind(), zel::io::ErrorKind::AlreadyExists);
    EXPECT_EQ(slurp(existing), "abc");
    // append with truncate is valid with create_new (O_CREAT|O_EXCL|O_APPEND).
    IoResult<zel::fs::File> a = opts().append(true).truncate(true).create_new(true).open(path_of(t / "an"));
    ASSERT_TRUE(a.is_ok());
    EXPECT_NE(fcntl(a.value().as_raw_fd(), F_GETFL) & O_APPEND, 0);
    // truncate alone on a missing file: nothing is created.
    IoResult<zel::fs::File> tr = opts().write(true).truncate(true).open(path_of(t / "none"));
    ASSERT_TRUE(tr.is_err());
    EXPECT_EQ(tr.error().raw_os_error().value(), ENOENT);
    // Custom flags: the access bits are cleared, the rest applies.
    IoResult<zel::fs::File> c = opts().read(true).custom_flags(O_RDWR | O_NOATIME).open(path_of(existing));
    ASSERT_TRUE(c.is_ok());
    EXPECT_EQ(fcntl(c.value().as_raw_fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    std::filesystem::create_symlink(existing, t / "link");
    IoResult<zel::fs::File> nf = opts().read(true).custom_flags(O_NOFOLLOW).open(path_of(t / "link"));
    ASSERT_TRUE(nf.is_err());
    EXPECT_EQ(nf.error().raw_os_error().value(), ELOOP);
    EXPECT_EQ(nf.error().kind(), zel::io::ErrorKind::FilesystemLoop);
    IoResult<zel::fs::File> dir = opts().read(true).custom_flags(O_DIRECTORY).open(path_of(existing));
    ASSERT_TRUE(dir.is_err());
    EXPECT_EQ(dir.error().raw_os_error().value(), ENOTDIR);
    // The mode of a new file, less the umask.
    mode_t old = umask(022);
    ASSERT_TRUE(opts().write(true).create(true).mode(0741).open(path_of(t / "m")).is_ok());
    ASSERT_TRUE(zel::fs::File::create(path_of(t / "d")).is_ok());
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((t / "m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0741u & ~022u);
    ASSERT_EQ(stat((t / "d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~022u);
}

TEST(OpenOptions, DebugForm) {
    zel::fs::OpenOptions o;
    EXPECT_EQ(debug(o),
              "OpenOptions { read: false, write: false, append: false, truncate: false, create: false, "
              "create_new: false, custom_flags: 0, mode: 0o000666 }");
    o.read(true).append(true).create_new(true).custom_flags(O_NOFOLLOW).mode(0100640);
    EXPECT_EQ(debug(o),
              "OpenOptions { read: true, write: false, append: true, truncate: false, create: false, "
              "create_new: true, custom_flags: " +
                  std::to_string(O_NOFOLLOW) + ", mode: 0o100640 (-rw-r-----) }");
}

// Writes (plain, vectored, positional), seeks from each end, reads back;
// the positional calls leave the position alone.
TEST(File, ReadWriteSeekPositional) {
    TempDir t;
    IoResult<zel::fs::File> r = zel::fs::File::options().read(true).write(true).create(true).open(path_of(t / "f"));
    ASSERT_TRUE(r.is_ok());
    const zel::fs::File& f = r.value();
    ASSERT_TRUE(f.write_all(bytes_of("hello ")).is_ok());
    std::string w1 = "vectored ", w2 = "world";
    zel::io::IoSlice parts[2] = {zel::io::IoSlice(bytes_of(w1)), zel::io::IoSlice(bytes_of(w2))};
    IoResult<usize> n = f.write_vectored(zel::Slice<const zel::io::IoSlice>(parts, 2));
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 14u);
    EXPECT_EQ(slurp(t / "f"), "hello vectored world");
    EXPECT_EQ(f.stream_position().value(), 20u);
    EXPECT_EQ(f.write_at(bytes_of("HELLO"), 0).value(), 5u);
    EXPECT_EQ(f.stream_position().value(), 20u);
    EXPECT_EQ(slurp(t / "f"), "HELLO vectored world");

    u8 buf[8];
    EXPECT_EQ(f.read_at(zel::BytesMut(buf, 5), 15).value(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
    EXPECT_EQ(f.stream_position().value(), 20u);
    EXPECT_EQ(f.seek(SeekFrom::end(-5)).value(), 15u);
    EXPECT_EQ(f.seek(SeekFrom::current(-9)).value(), 6u);
    EXPECT_EQ(f.read(zel::BytesMut(buf, 8)).value(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "vectored");
    EXPECT_EQ(f.seek(SeekFrom::start(100)).value(), 100u);
    EXPECT_EQ(f.read(zel::BytesMut(buf, 8)).value(), 0u);
    // Before the start: the kernel's EINVAL, the position unchanged.
    IoResult<u64> neg = f.seek(SeekFrom::current(-101));
    ASSERT_TRUE(neg.is_err());
    EXPECT_EQ(neg.error().raw_os_error().value(), EINVAL);
    EXPECT_EQ(f.stream_position().value(), 100u);
    // Vectored reads at an offset.
    u8 a[3], b[4];
    zel::io::IoSliceMut into[2] = {zel::io::IoSliceMut(zel::BytesMut(a, 3)), zel::io::IoSliceMut(zel::BytesMut(b, 4))};
    EXPECT_EQ(f.read_vectored_at(zel::Slice<zel::io::IoSliceMut>(into, 2), 1).value(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3) + std::string(reinterpret_cast<char*>(b), 4), "ELLO ve");
    ASSERT_TRUE(f.rewind().is_ok());
    zel::string::String s;
    ASSERT_TRUE(f.read_to_string(&s).is_ok());
    EXPECT_EQ(text(s), "HELLO vectored world");
}

// set_len against the size the kernel reports; the bound before any call.
TEST(File, SetLenAndStreamLen) {
    TempDir t;
    std::string p = t.write("f", "0123456789");
    IoResult<zel::fs::File> r = zel::fs::File::options().read(true).write(true).open(path_of(p));
    ASSERT_TRUE(r.is_ok());
    const zel::fs::File& f = r.value();
    ASSERT_TRUE(f.seek(SeekFrom::start(3)).is_ok());
    for (u64 len : {u64{4}, u64{0}, u64{100000}, u64{7}}) {
        ASSERT_TRUE(f.set_len(len).is_ok());
        EXPECT_EQ(std::filesystem::file_size(p), len);
        EXPECT_EQ(f.stream_len().value(), len);
        EXPECT_EQ(f.stream_position().value(), 3u);
    }
    for (u64 len : {u64{1} << 63, ~u64{0}}) {
        IoResult<zel::Unit> big = f.set_len(len);
        ASSERT_TRUE(big.is_err());
        EXPECT_EQ(big.error().kind(), zel::io::ErrorKind::InvalidInput);
        EXPECT_EQ(display(big.error()), "number too large to fit in target type");
        EXPECT_EQ(std::filesystem::file_size(p), 7u);
    }
    // The largest length the type allows reaches the kernel, which refuses.
    IoResult<zel::Unit> max = f.set_len((u64{1} << 63) - 1);
    ASSERT_TRUE(max.is_err());
    EXPECT_TRUE(max.error().raw_os_error().is_some());
    EXPECT_EQ(std::filesystem::file_size(p), 7u);
    // A read-only descriptor cannot be cut.
    IoResult<zel::fs::File> ro = zel::fs::File::open(path_of(p));
    IoResult<zel::Unit> bad = ro.value().set_len(1);
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(bad.error().raw_os_error().value(), EINVAL);

    // A file that reports size 0: the length by seeking to the end (what
    // lseek says there is the oracle), the position put back.
    IoResult<zel::fs::File> proc = zel::fs::File::open(path_of("/proc/sys/kernel/hostname"));
    ASSERT_TRUE(proc.is_ok());
    u8 buf[1];
    ASSERT_EQ(proc.value().read(zel::BytesMut(buf, 1)).value(), 1u);
    int dup_fd = dup(proc.value().as_raw_fd());
    off_t end = lseek(dup_fd, 0, SEEK_END);
    lseek(dup_fd, 1, SEEK_SET);
    close(dup_fd);
    IoResult<u64> len = proc.value().stream_len();
    ASSERT_TRUE(len.is_ok()) << display(len.error());
    EXPECT_EQ(len.value(), static_cast<u64>(end));
    EXPECT_EQ(proc.value().stream_position().value(), 1u);
    // One that cannot seek to its end: the kernel's error, position kept.
    IoResult<zel::fs::File> st = zel::fs::File::open(path_of("/proc/self/status"));
    ASSERT_EQ(st.value().read(zel::BytesMut(buf, 1)).value(), 1u);
    IoResult<u64> bad_len = st.value().stream_len();
    ASSERT_TRUE(bad_len.is_err());
    EXPECT_EQ(bad_len.error().raw_os_error().value(), EINVAL);
    EXPECT_EQ(st.value().stream_position().value(), 1u);
}

TEST(File, SyncCloneAndDebug) {
    TempDir t;
    IoResult<zel::fs::File> r = zel::fs::File::create(path_of(t / "f"));
    ASSERT_TRUE(r.is_ok());
    const zel::fs::File& f = r.value();
    ASSERT_TRUE(f.write_all(bytes_of("data")).is_ok());
    EXPECT_TRUE(f.sync_all().is_ok());
    EXPECT_TRUE(f.sync_data().is_ok());
    IoResult<zel::fs::File> c = f.try_clone();
    ASSERT_TRUE(c.is_ok());
    int fd = c.value().as_raw_fd();
    EXPECT_GE(fd, 3);
    EXPECT_NE(fd, f.as_raw_fd());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // One open file: the position is shared.
    ASSERT_TRUE(c.value().seek(SeekFrom::start(1)).is_ok());
    EXPECT_EQ(f.stream_position().value(), 1u);

    // Debug: the name /proc/self/fd gives (readlink as the oracle) and the
    // access mode.
    char target[4096];
    ssize_t tn = readlink(("/proc/self/fd/" + std::to_string(f.as_raw_fd())).c_str(), target, sizeof target);
    ASSERT_GT(tn, 0);
    EXPECT_EQ(debug(f), "File { fd: " + std::to_string(f.as_raw_fd()) + ", path: \"" + std::string(target, tn) +
                            "\", read: false, write: true }");
    IoResult<zel::fs::File> ro = zel::fs::File::open(path_of(t / "f"));
    EXPECT_NE(debug(ro.value()).find(", read: true, write: false }"), std::string::npos);
    // An invalid UTF-8 name shows escaped.
    std::string odd = t / "bad\xff\xfe";
    IoResult<zel::fs::File> o = zel::fs::File::create(path_of(odd));
    ASSERT_TRUE(o.is_ok());
    EXPECT_NE(debug(o.value()).find("bad\\xFF\\xFE\""), std::string::npos) << debug(o.value());
    // A pipe's name is the kernel's "pipe:[inode]".
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    zel::fs::File rd = zel::fs::File::from_raw(p[0]);
    close(p[1]);
    EXPECT_NE(debug(rd).find("path: \"pipe:["), std::string::npos) << debug(rd);
    IoResult<zel::Unit> ps = rd.sync_all();
    ASSERT_TRUE(ps.is_err());
    EXPECT_EQ(ps.error().raw_os_error().value(), EINVAL);
}

// Bad input: the kernel's error every time, and nothing reported written.
TEST(File, BadInput) {
    TempDir t;
    // A full device.
    IoResult<zel::fs::File> full = zel::fs::File::options().write(true).open(path_of("/dev/full"));
    ASSERT_TRUE(full.is_ok());
    IoResult<zel::Unit> w = full.value().write_all(bytes_of("x"));
    ASSERT_TRUE(w.is_err());
    EXPECT_EQ(w.error().raw_os_error().value(), ENOSPC);
    EXPECT_EQ(w.error().kind(), zel::io::ErrorKind::StorageFull);
    // A NUL in the name: refused before any call, nothing created.
    std::string with_nul = t / "a";
    with_nul += std::string(1, '\0') + "b";
    IoResult<zel::fs::File> nul = zel::fs::File::create(path_of(with_nul));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(display(nul.error()), "file name contained an unexpected NUL byte");
    EXPECT_EQ(nul.error().kind(), zel::io::ErrorKind::InvalidInput);
    EXPECT_FALSE(std::filesystem::exists(t / "a"));
    // A FIFO: writing without a reader, non-blocking, is ENXIO, not a hang;
    // reading without a writer is the end of input.
    std::string fifo = t / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    IoResult<zel::fs::File> wf = zel::fs::File::options().write(true).custom_flags(O_NONBLOCK).open(path_of(fifo));
    ASSERT_TRUE(wf.is_err());
    EXPECT_EQ(wf.error().raw_os_error().value(), ENXIO);
    IoResult<zel::fs::File> rf = zel::fs::File::options().read(true).custom_flags(O_NONBLOCK).open(path_of(fifo));
    ASSERT_TRUE(rf.is_ok());
    zel::vec::Vec<u8> v;
    IoResult<usize> got = rf.value().read_to_end(&v);
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value(), 0u);
    // A directory opened for writing.
    IoResult<zel::fs::File> d = zel::fs::File::create(path_of(t.path()));
    ASSERT_TRUE(d.is_err());
    EXPECT_EQ(d.error().raw_os_error().value(), EISDIR);
    EXPECT_EQ(d.error().kind(), zel::io::ErrorKind::IsADirectory);
    // Out of descriptors: opening and cloning say EMFILE and leak nothing.
    {
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        IoResult<zel::fs::File> keep = zel::fs::File::open(path_of("/dev/null"));
        ASSERT_TRUE(keep.is_ok());
        int top = dup(0);
        close(top);
        struct rlimit low = {static_cast<rlim_t>(top), old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        IoResult<zel::fs::File> none = zel::fs::File::open(path_of("/dev/null"));
        IoResult<zel::fs::File> clone = keep.value().try_clone();
        setrlimit(RLIMIT_NOFILE, &old);
        ASSERT_TRUE(none.is_err());
        EXPECT_EQ(none.error().raw_os_error().value(), EMFILE);
        ASSERT_TRUE(clone.is_err());
        EXPECT_EQ(clone.error().raw_os_error().value(), EMFILE);
    }
    // Writing through a read-only file.
    std::string p = t.write("ro", "keep");
    IoResult<zel::fs::File> ro = zel::fs::File::open(path_of(p));
    IoResult<usize> wr = ro.value().write(bytes_of("x"));
    ASSERT_TRUE(wr.is_err());
    EXPECT_EQ(wr.error().raw_os_error().value(), EBADF);
    EXPECT_EQ(slurp(p), "keep");
}

std::string pattern(usize n) {
    std::string s(n, '\0');
    for (usize i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

// The rest of the file is reserved once (the size less the position), so
// the vector ends exactly as large as the data.
TEST(File, ReadToEndReservesTheRestOfTheFile) {
    TempDir t;
    std::string data = pattern(100000);
    std::string p = t.write("f", data);
    IoResult<zel::fs::File> f = zel::fs::File::open(path_of(p));
    ASSERT_TRUE(f.is_ok());
    for (u64 at : {u64{0}, u64{30000}, u64{100000}, u64{200000}}) {
        ASSERT_TRUE(f.value().seek(SeekFrom::start(at)).is_ok());
        zel::Option<usize> hint = zel::fs::buffer_capacity_required(&f.value());
        ASSERT_TRUE(hint.is_some());
        usize rest = at < data.size() ? data.size() - at : 0;
        EXPECT_EQ(hint.value(), rest);
        zel::vec::Vec<u8> v;
        IoResult<usize> n = f.value().read_to_end(&v);
        ASSERT_TRUE(n.is_ok());
        EXPECT_EQ(n.value(), rest);
        if (rest >= 8) {
            EXPECT_EQ(v.capacity(), rest) << at;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.len()),
                  data.substr(std::min<usize>(at, data.size())));
    }
    // Text: the same hint; invalid UTF-8 leaves the string as it was.
    ASSERT_TRUE(f.value().rewind().is_ok());
    zel::string::String s = zel::string::String::from("keep:");
    ASSERT_TRUE(f.value().read_to_string(&s).is_ok());
    EXPECT_EQ(text(s), "keep:" + data);
    std::string bad = t.write("bad", "ok\xff");
    IoResult<zel::fs::File> b = zel::fs::File::open(path_of(bad));
    zel::string::String s2 = zel::string::String::from("x");
    IoResult<usize> r = b.value().read_to_string(&s2);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(display(r.error()), "stream did not contain valid UTF-8");
    EXPECT_EQ(text(s2), "x");
    // A pipe has no size: no hint.
    int pfd[2];
    ASSERT_EQ(pipe2(pfd, O_CLOEXEC), 0);
    zel::fs::File rp = zel::fs::File::from_raw(pfd[0]);
    close(pfd[1]);
    EXPECT_TRUE(zel::fs::buffer_capacity_required(&rp).is_none());
}

// Files as copy endpoints: what their metadata allows, and the copy from
// the reader's position to the writer's.
TEST(File, CopyEndpoints) {
    namespace kc = zel::sys::io::kernel_copy::linux_;
    TempDir t;
    std::string data = pattern(300000);
    IoResult<zel::fs::File> in = zel::fs::File::open(path_of(t.write("in", data)));
    IoResult<zel::fs::File> out = zel::fs::File::create(path_of(t / "out"));
    ASSERT_TRUE(in.is_ok() && out.is_ok());
    kc::CopyParams pi = in.value().properties(), po = out.value().properties();
    EXPECT_EQ(pi.fd, in.value().as_raw_fd());
    EXPECT_EQ(pi.meta.kind, kc::DescriptorMeta::Kind::Metadata);
    EXPECT_TRUE(pi.meta.copy_file_range_candidate(true));
    EXPECT_FALSE(po.meta.copy_file_range_candidate(true));  // empty: must be read
    EXPECT_TRUE(po.meta.copy_file_range_candidate(false));
    EXPECT_FALSE(pi.meta.maybe_fifo());
    ASSERT_TRUE(in.value().seek(SeekFrom::start(1000)).is_ok());
    ASSERT_TRUE(out.value().write_all(bytes_of("head:")).is_ok());
    IoResult<u64> n = kc::copy_fds(pi.fd, po.fd);
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), data.size() - 1000);
    EXPECT_EQ(slurp(t / "out"), "head:" + data.substr(1000));
    mkfifo((t / "fifo").c_str(), 0600);
    IoResult<zel::fs::File> ff = zel::fs::File::options().read(true).write(true).open(path_of(t / "fifo"));
    ASSERT_TRUE(ff.is_ok());
    EXPECT_TRUE(ff.value().properties().meta.maybe_fifo());
}

// Seeking through the buffered reader: moves inside the buffer keep it,
// others empty it; positions count the unread bytes.
TEST(Buffered, ReaderSeeks) {
    TempDir t;
    std::string data = pattern(1000);
    IoResult<zel::fs::File> f = zel::fs::File::open(path_of(t.write("f", data)));
    ASSERT_TRUE(f.is_ok());
    zel::io::buffered::BufReader<zel::fs::File> r(16, std::move(f.value()));
    int fd = r.get_ref().as_raw_fd();
    u8 b[4];
    auto next = [&](usize n) {
        EXPECT_TRUE(r.read_exact(zel::BytesMut(b, n)).is_ok());
        return std::string(reinterpret_cast<char*>(b), n);
    };
    EXPECT_EQ(next(1), data.substr(0, 1));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 16);
    EXPECT_EQ(r.stream_position().value(), 1u);
    // Inside the buffer, either way: no call, the buffer stays.
    const u8* before = r.buffer().ptr;
    ASSERT_TRUE(r.seek_relative(5).is_ok());
    EXPECT_EQ(r.buffer().ptr, before + 5);
    EXPECT_EQ(r.raw_buffer().filled(), 16u);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 16);
    EXPECT_EQ(next(2), data.substr(6, 2));
    ASSERT_TRUE(r.seek_relative(-8).is_ok());
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 16);
    EXPECT_EQ(next(3), data.substr(0, 3));
    ASSERT_TRUE(r.seek_relative(13).is_ok());  // exactly to the buffer's end
    EXPECT_EQ(r.stream_position().value(), 16u);
    // Beyond it: the inner file seeks, the buffer empties.
    ASSERT_TRUE(r.seek_relative(-20).is_err());
    EXPECT_EQ(r.stream_position().value(), 16u);
    ASSERT_TRUE(r.seek_relative(100).is_ok());
    EXPECT_EQ(r.buffer().len, 0u);
    EXPECT_EQ(next(4), data.substr(116, 4));
    // seek(Current) counts the unread bytes; Start and End go straight.
    EXPECT_EQ(r.seek(SeekFrom::current(-10)).value(), 110u);
    EXPECT_EQ(next(2), data.substr(110, 2));
    EXPECT_EQ(r.seek(SeekFrom::end(-3)).value(), 997u);
    EXPECT_EQ(next(3), data.substr(997, 3));
    EXPECT_EQ(r.seek(SeekFrom::start(500)).value(), 500u);
    EXPECT_EQ(next(4), data.substr(500, 4));
    EXPECT_EQ(r.stream_position().value(), 504u);
    // A distance that does not fit once the unread bytes are taken off:
    // two steps, the kernel's answer.
    IoResult<u64> far = r.seek(SeekFrom::current(INT64_MIN));
    ASSERT_TRUE(far.is_err());
    EXPECT_EQ(far.error().raw_os_error().value(), EINVAL);
}

// The buffered writer writes what it holds before it seeks; a failing
// flush is the seek's error.
TEST(Buffered, WriterFlushesBeforeSeeking) {
    TempDir t;
    IoResult<zel::fs::File> f = zel::fs::File::options().read(true).write(true).create(true).open(path_of(t / "f"));
    ASSERT_TRUE(f.is_ok());
    zel::io::buffered::BufWriter<zel::fs::File> w(64, std::move(f.value()));
    ASSERT_TRUE(w.write_all(bytes_of("abcdef")).is_ok());
    EXPECT_EQ(slurp(t / "f"), "");
    EXPECT_EQ(w.seek(SeekFrom::start(1)).value(), 1u);
    EXPECT_EQ(slurp(t / "f"), "abcdef");
    ASSERT_TRUE(w.write_all(bytes_of("XY")).is_ok());
    EXPECT_EQ(w.seek(SeekFrom::end(0)).value(), 6u);
    EXPECT_EQ(slurp(t / "f"), "aXYdef");
    IoResult<zel::fs::File> full = zel::fs::File::options().write(true).open(path_of("/dev/full"));
    zel::io::buffered::BufWriter<zel::fs::File> wf(64, std::move(full.value()));
    ASSERT_TRUE(wf.write_all(bytes_of("x")).is_ok());
    IoResult<u64> s = wf.seek(SeekFrom::start(0));
    ASSERT_TRUE(s.is_err());
    EXPECT_EQ(s.error().raw_os_error().value(), ENOSPC);
}

}  // namespace
