// Whole-file reads and writes, and copying files: contents and permissions, the kernel paths and the plain
// loop (files in /proc report no size), a destination that is the source
// under another name (never truncated), and the faults: a full device, the
// file-size limit, a source that is no regular file, NULs in names.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/fs/dirs.hpp"

using zel::io::ErrorKind;
using zel::io::IoResult;

namespace {

// Passes the pointer and the length, so a NUL inside the name reaches the library instead of
// ending the name early.
zel::path::Path P(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

using zel_test::TempDir;

// A file that can't be opened reads as an empty string.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// Errors that carry no errno give -1, which equals none of the errno constants compared with it.
int os_code(const zel::io::Error& e) { return e.tag() == zel::io::error::TAG_OS ? e.code() : -1; }
// Compares the address of the message constant, so another message with the same words does not
// pass.
bool is_simple(const zel::io::Error& e, const zel::io::error::SimpleMessage* m) {
    return e.tag() == zel::io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == m;
}
std::string display(const zel::io::Error& e) {
    zel::string::String s = zel::format<"{}">(e);
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}

// Since 131 is odd, i * 131 alone would repeat every 256 bytes; the i / 7 term breaks that, so a
// block copied to an offset wrong by 4096 or 8192 shows. Byte 2 is 262 & 0xff = 6, and byte 7 is
// (917 + 1) & 0xff = 150.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

TEST(Copy, ContentsAndPermissions) {
    TempDir t;
    for (size_t n : {size_t{1}, size_t{8191}, size_t{8192}, size_t{70000}, size_t{3 << 20}}) {
        std::string data = pattern(n);
        std::string src = t.write("src", data);
        // chmod is not subject to the umask, so the source mode is exactly 0640 whatever the
        // environment.
        chmod(src.c_str(), 0640);
        // An existing destination with other permissions and more bytes.
        std::string dst = t.write("dst", pattern(n + 5000));
        chmod(dst.c_str(), 0604);
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(dst));
        ASSERT_TRUE(r.is_ok()) << n;
        EXPECT_EQ(r.value(), n);
        EXPECT_EQ(slurp(dst), data) << n;
        struct stat st;
        ASSERT_EQ(stat(dst.c_str(), &st), 0);
        // The mask takes in the setuid, setgid and sticky bits too; the destination's earlier 0604
        // must be replaced in full.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    // An empty file: an empty destination, 0 bytes.
    std::string empty = t.write("empty", "");
    IoResult<zel::u64> e = zel::fs::copy(P(empty), P(t / "new_empty"));
    ASSERT_TRUE(e.is_ok());
    EXPECT_EQ(e.value(), 0u);
    EXPECT_EQ(slurp(t / "new_empty"), "");
}

TEST(Copy, ProcFileOfNoReportedSize) {
    TempDir t;
    IoResult<zel::u64> r = zel::fs::copy(P("/proc/self/status"), P(t / "status"));
    ASSERT_TRUE(r.is_ok());
    std::string got = slurp(t / "status");
    EXPECT_GT(r.value(), 0u);
    // The size is checked against the returned count and not against a second read of /proc, whose
    // contents may change between reads.
    EXPECT_EQ(got.size(), r.value());
    // rfind with position 0 tries the start alone, so 0 means the text begins with "Name:".
    EXPECT_EQ(got.rfind("Name:", 0), 0u);
}

// The destination names the source: the same path, another spelling, a
// hard link, a symbolic link, a bind mount. The error, and the source
// untouched.
TEST(Copy, SameFileIsRefusedAndTheSourceKept) {
    TempDir t;
    std::string data = pattern(100000);
    std::string src = t.write("src", data);
    link(src.c_str(), (t / "hard").c_str());
    symlink("src", (t / "soft").c_str());
    mkdir((t / "d").c_str(), 0755);
    // Each spelling reaches the same inode. "d/../src" works because d exists, and "soft" holds a
    // relative target that resolves from its own directory. The contents are compared after each
    // attempt, since opening the destination with truncation would already have emptied the
    // source.
    for (std::string dst : {src, t / "./src", t / "d/../src", t / "hard", t / "soft"}) {
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(dst));
        ASSERT_TRUE(r.is_err()) << dst;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput) << dst;
        EXPECT_EQ(display(r.error()), "the source and destination are the same file");
        EXPECT_EQ(slurp(src), data) << dst;
    }
    // A bind mount of the directory shows the file under another path; made
    // in a mount namespace of a child, so that nothing outside sees it.
    mkdir((t / "bind").c_str(), 0755);
    // The child reports through its exit status: 0 for the expected refusal, 1 for any other
    // outcome of the copy, 254 when the mounts can't be set up. _exit skips destructors, so the
    // child does not run that of t on the directory the parent still uses.
    pid_t pid = fork();
    if (pid == 0) {
        // A mount namespace alone needs privilege; creating a user namespace along with it may be
        // open to an ordinary user.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(254);
        // Where / is a shared mount, the bind mount would spread back to the parent's namespace
        // unless everything is made private first.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(254);
        if (mount(t.path().c_str(), (t / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(254);
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(t / "bind/src"));
        _exit(r.is_err() && r.error().kind() == ErrorKind::InvalidInput ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Checked before the skip, so the source is compared even where no mount namespace can be had.
    EXPECT_EQ(slurp(src), data);
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "no mount namespace for a bind mount here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Copy, SourcesThatAreNoRegularFile) {
    TempDir t;
    mkdir((t / "dir").c_str(), 0755);
    mkfifo((t / "fifo").c_str(), 0644);
    // A plain read-only open of a FIFO without a writer blocks, so a copy that opened its source
    // that way would hang here.
    for (std::string src : {t / "dir", t / "fifo", std::string("/dev/null")}) {
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(t / "out"));
        ASSERT_TRUE(r.is_err()) << src;
        EXPECT_TRUE(is_simple(r.error(), &zel::io::error::consts::COPY_NOT_REGULAR)) << src;
        EXPECT_EQ(display(r.error()), "the source path is neither a regular file nor a symlink to a regular file");
    }
    struct stat st;
    // The refusals must come before the destination is created, so "out" does not exist after
    // three attempts.
    EXPECT_EQ(lstat((t / "out").c_str(), &st), -1);
    IoResult<zel::u64> m = zel::fs::copy(P(t / "missing"), P(t / "out"));
    ASSERT_TRUE(m.is_err());
    EXPECT_EQ(m.error().kind(), ErrorKind::NotFound);
    std::string src = t.write("src", "x");
    // Cut at its NUL, the first source name would be the existing src and the copy would succeed.
    // The explicit lengths keep the NUL, which a plain literal conversion would drop.
    for (auto [a, b] : {std::pair{src + std::string("\0", 1), t / "o"}, std::pair{src, t / std::string("o\0", 2)}}) {
        IoResult<zel::u64> r = zel::fs::copy(P(a), P(b));
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(is_simple(r.error(), &zel::io::error::consts::PATH_NUL));
    }
}

TEST(Copy, FullDeviceAndFileSizeLimit) {
    TempDir t;
    std::string src = t.write("src", pattern(1 << 20));
    // /dev/full opens normally and fails each write with ENOSPC, so the error comes from the
    // middle of the copy.
    IoResult<zel::u64> full = zel::fs::copy(P(src), P("/dev/full"));
    ASSERT_TRUE(full.is_err());
    EXPECT_EQ(os_code(full.error()), ENOSPC);
    EXPECT_EQ(full.error().kind(), ErrorKind::StorageFull);

    // Beyond RLIMIT_FSIZE the kernel refuses with EFBIG (SIGXFSZ ignored).
    pid_t pid = fork();
    // The limit and the ignored signal hold for the whole process, and a lowered hard limit can't
    // be raised again without privilege, so this runs in a child. The source has 1048576 bytes
    // against a limit of 65536. Status 1 is the expected EFBIG, 0 a copy that claimed success, 2
    // any other error.
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &rl);
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(t / "big"));
        _exit(r.is_ok() ? 0 : os_code(r.error()) == EFBIG && r.error().kind() == ErrorKind::FileTooLarge ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// ---- whole files ----

std::string text_of(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}

TEST(WholeFile, WriteThenReadBack) {
    TempDir t;
    // Size 0 is included: an empty file must read back as an empty vector with no capacity.
    for (size_t n : {size_t{0}, size_t{1}, size_t{4096}, size_t{3 << 20}}) {
        std::string data = pattern(n);
        std::string p = t / "f";
        // Over a longer file: truncated first.
        t.write("f", pattern(n + 100));
        ASSERT_TRUE(zel::fs::write(P(p), zel::Bytes(reinterpret_cast<const zel::u8*>(data.data()), n)).is_ok());
        EXPECT_EQ(slurp(p), data);
        IoResult<zel::vec::Vec<zel::u8>> r = zel::fs::read(P(p));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value().data()), r.value().len()), data);
        // One allocation of exactly the size.
        EXPECT_EQ(r.value().capacity(), n);
    }
    ASSERT_TRUE(zel::fs::write(P(t / "t"), zel::Str("h\xc3\xa9llo\n")).is_ok());
    IoResult<zel::string::String> s = zel::fs::read_to_string(P(t / "t"));
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(text_of(s.value()), "h\xc3\xa9llo\n");
    struct stat st;
    // With a umask of 022 the expected 0644 is 0666 & ~022. The umask belongs to the process, so
    // the old one is put back for later tests.
    mode_t old = umask(022);
    ASSERT_TRUE(zel::fs::write(P(t / "m"), zel::Str("x")).is_ok());
    umask(old);
    ASSERT_EQ(stat((t / "m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(WholeFile, SpecialFiles) {
    // No size reported: read to the end all the same.
    IoResult<zel::string::String> s = zel::fs::read_to_string(P("/proc/self/status"));
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(text_of(s.value()).rfind("Name:", 0), 0u);
    // A FIFO where a file is expected: its writer's bytes, up to the end.
    TempDir t;
    std::string fifo = t / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening either end of a FIFO blocks until the other end is opened, so the writer has to be
    // another process. Its exit closes the write end, which is what gives the reader its end of
    // file.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (write(fd, "through a pipe", 14) != 14) _exit(1);
        _exit(0);
    }
    IoResult<zel::vec::Vec<zel::u8>> r = zel::fs::read(P(fifo));
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value().data()), r.value().len()), "through a pipe");
}

TEST(WholeFile, Errors) {
    TempDir t;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The same file must still be readable
    // as plain bytes.
    std::string bad = t.write("bad", "ok\xff\xfe");
    IoResult<zel::string::String> u = zel::fs::read_to_string(P(bad));
    ASSERT_TRUE(u.is_err());
    EXPECT_TRUE(is_simple(u.error(), &zel::io::error::consts::INVALID_UTF8));
    EXPECT_TRUE(zel::fs::read(P(bad)).is_ok());

    IoResult<zel::vec::Vec<zel::u8>> missing = zel::fs::read(P(t / "missing"));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    // Linux lets a directory be opened for reading and fails the read itself, while opening it for
    // writing already fails; both give EISDIR.
    IoResult<zel::vec::Vec<zel::u8>> dir = zel::fs::read(P(t.path()));
    ASSERT_TRUE(dir.is_err());
    EXPECT_EQ(os_code(dir.error()), EISDIR);
    IoResult<zel::Unit> wdir = zel::fs::write(P(t.path()), zel::Str("x"));
    ASSERT_TRUE(wdir.is_err());
    EXPECT_EQ(os_code(wdir.error()), EISDIR);
    IoResult<zel::Unit> full = zel::fs::write(P("/dev/full"), zel::Str("x"));
    ASSERT_TRUE(full.is_err());
    EXPECT_EQ(full.error().kind(), ErrorKind::StorageFull);
    // The second name has 500 characters before its NUL, past the usual 255-byte name limit, so
    // getting PATH_NUL shows that the NUL check comes before the kernel's length error.
    for (std::string p : {t / std::string("a\0b", 3), std::string(500, 'x') + std::string("\0", 1)}) {
        IoResult<zel::Unit> w = zel::fs::write(P(p), zel::Str("x"));
        ASSERT_TRUE(w.is_err());
        EXPECT_TRUE(is_simple(w.error(), &zel::io::error::consts::PATH_NUL));
        IoResult<zel::string::String> r = zel::fs::read_to_string(P(p));
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(is_simple(r.error(), &zel::io::error::consts::PATH_NUL));
    }

    // Past RLIMIT_FSIZE: the error, not a short file reported as written.
    std::string big = pattern(1 << 20);
    pid_t pid = fork();
    // The kernel accepts bytes up to the 65536 limit as a short write and fails the next write
    // with EFBIG, so the library must go on after a short count to see the error. The statuses are
    // 0 for false success, 1 for EFBIG and 2 for another error.
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &rl);
        IoResult<zel::Unit> r =
            zel::fs::write(P(t / "big"), zel::Bytes(reinterpret_cast<const zel::u8*>(big.data()), big.size()));
        _exit(r.is_ok() ? 0 : os_code(r.error()) == EFBIG ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
