// Copying files: contents and permissions, the kernel paths and the plain
// loop (files in /proc report no size), a destination that is the source
// under another name (never truncated), and the faults: a full device, the
// file-size limit, a source that is no regular file, NULs in names.
#include <gtest/gtest.h>

#include <errno.h>
#include <sched.h>
#include <fcntl.h>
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

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/fs/dirs.hpp"

using zel::io::ErrorKind;
using zel::io::IoResult;

namespace {

zel::path::Path P(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

class TempDir {
public:
    TempDir() {
        const char* dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/zel_copy_XXXXXX";
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    std::string write(const std::string& rel, const std::string& content) {
        std::string p = *this / rel;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
int os_code(const zel::io::Error& e) { return e.tag() == zel::io::error::TAG_OS ? e.code() : -1; }
bool is_simple(const zel::io::Error& e, const zel::io::error::SimpleMessage* m) {
    return e.tag() == zel::io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == m;
}
std::string display(const zel::io::Error& e) {
    zel::string::String s = zel::format<"{}">(e);
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}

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
    EXPECT_EQ(got.size(), r.value());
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
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(254);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(254);
        if (mount(t.path().c_str(), (t / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(254);
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(t / "bind/src"));
        _exit(r.is_err() && r.error().kind() == ErrorKind::InvalidInput ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(slurp(src), data);
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "no mount namespace for a bind mount here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Copy, SourcesThatAreNoRegularFile) {
    TempDir t;
    mkdir((t / "dir").c_str(), 0755);
    mkfifo((t / "fifo").c_str(), 0644);
    for (std::string src : {t / "dir", t / "fifo", std::string("/dev/null")}) {
        IoResult<zel::u64> r = zel::fs::copy(P(src), P(t / "out"));
        ASSERT_TRUE(r.is_err()) << src;
        EXPECT_TRUE(is_simple(r.error(), &zel::io::error::consts::COPY_NOT_REGULAR)) << src;
        EXPECT_EQ(display(r.error()), "the source path is neither a regular file nor a symlink to a regular file");
    }
    struct stat st;
    EXPECT_EQ(lstat((t / "out").c_str(), &st), -1);
    IoResult<zel::u64> m = zel::fs::copy(P(t / "missing"), P(t / "out"));
    ASSERT_TRUE(m.is_err());
    EXPECT_EQ(m.error().kind(), ErrorKind::NotFound);
    std::string src = t.write("src", "x");
    for (auto [a, b] : {std::pair{src + std::string("\0", 1), t / "o"}, std::pair{src, t / std::string("o\0", 2)}}) {
        IoResult<zel::u64> r = zel::fs::copy(P(a), P(b));
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(is_simple(r.error(), &zel::io::error::consts::PATH_NUL));
    }
}

TEST(Copy, FullDeviceAndFileSizeLimit) {
    TempDir t;
    std::string src = t.write("src", pattern(1 << 20));
    IoResult<zel::u64> full = zel::fs::copy(P(src), P("/dev/full"));
    ASSERT_TRUE(full.is_err());
    EXPECT_EQ(os_code(full.error()), ENOSPC);
    EXPECT_EQ(full.error().kind(), ErrorKind::StorageFull);

    // Beyond RLIMIT_FSIZE the kernel refuses with EFBIG (SIGXFSZ ignored).
    pid_t pid = fork();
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

}  // namespace
