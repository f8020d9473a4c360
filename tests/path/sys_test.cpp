// The path operations that ask the system: the metadata queries on a small
// tree (file, directory, links, a dangling link, a NUL in the name), and
// absolute against the current directory as getcwd reports it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.hpp"
#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/sys/path/unix.hpp"

using namespace path_test;

namespace {

// Gives each test its own tree, made anew with a file, a directory, links to both and a dangling
// link. Tests may change the current directory, which belongs to the whole process, so it is
// recorded in SetUp and put back in TearDown.
class PathSys : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so dir_ holds the
        // real name afterwards.
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel_path_sys_XXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        file_ = dir_ + "/f";
        int fd = open(file_.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        sub_ = dir_ + "/d";
        ASSERT_EQ(mkdir(sub_.c_str(), 0700), 0);
        // Link targets are resolved from the directory that holds the link, so "f" means dir_ +
        // "/f" wherever the process stands.
        ASSERT_EQ(symlink("f", (dir_ + "/lf").c_str()), 0);
        ASSERT_EQ(symlink("d", (dir_ + "/ld").c_str()), 0);
        ASSERT_EQ(symlink("missing", (dir_ + "/dangling").c_str()), 0);
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd_ = buf;
    }
    void TearDown() override {
        // Empty when SetUp stopped before recording it, as TearDown runs after a failed SetUp too.
        if (!old_cwd_.empty()) {
            EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        }
        // rmdir removes only empty directories, so the entries go before dir_; unlink takes away a
        // link and not its target.
        for (const char* n : {"/lf", "/ld", "/dangling", "/f"}) unlink((dir_ + n).c_str());
        rmdir(sub_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, file_, sub_, old_cwd_;
};

TEST_F(PathSys, MetadataQueries) {
    struct Case {
        std::string path;
        bool file, dir, link;
    };
    // The length given with "/\0x" keeps the NUL inside. Cut off there, the path would be "/", a
    // directory, so the expected false shows the name isn't shortened.
    const Case cases[] = {
        {file_, true, false, false},
        {sub_, false, true, false},
        {sub_ + "/", false, true, false},
        {dir_ + "/lf", true, false, true},  // followed for file and dir, not for the link test
        {dir_ + "/ld", false, true, true},
        {dir_ + "/dangling", false, false, true},
        {dir_ + "/missing", false, false, false},
        {file_ + "/x", false, false, false},  // ENOTDIR
        {std::string("/\0x", 3), false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        Path p = path_of(c.path);
        EXPECT_EQ(p.is_file(), c.file) << c.path;
        EXPECT_EQ(p.is_dir(), c.dir) << c.path;
        EXPECT_EQ(p.is_symlink(), c.link) << c.path;
    }
    std::string link = dir_ + "/lf", bad("a\0b", 3);
    zel::io::IoResult<zel::sys::fs::unix_::FileAttr> held = zel::sys::fs::unix_::lstat(path_of(link));
    ASSERT_TRUE(held.is_ok());
    EXPECT_TRUE(held.value().file_type().is_symlink());
    zel::io::IoResult<zel::sys::fs::unix_::FileAttr> nul = zel::sys::fs::unix_::lstat(path_of(bad));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(shown(nul.error()), "file name contained an unexpected NUL byte");
}

std::string absolute_of(const std::string& p) {
    zel::io::IoResult<PathBuf> r = zel::sys::path::unix_::absolute(path_of(p));
    if (r.is_err()) return "error: " + shown(r.error());
    return str_of(r.value());
}

TEST_F(PathSys, Absolute) {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    char buf[4096];
    // getcwd and not dir_ gives the expected prefix, as TMPDIR may lead through a link.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    std::string cwd = buf;
    struct Case {
        std::string in, out;
    };
    // Only separators and "." are tidied: two leading slashes are kept, three become one. ".."
    // stays, since with a link before it the parent on disk need not be the one in the text.
    const Case cases[] = {
        {"//x/y", "//x/y"},
        {"///x", "/x"},
        {"/", "/"},
        {"//", "//"},
        {"/a/./b/../c//", "/a/b/../c/"},
        {"x/./y/", cwd + "/x/y/"},
        {".", cwd},
        {"./", cwd + "/"},
        {"./a/..", cwd + "/a/.."},
        {"..", cwd + "/.."},
        {"a\xff", cwd + "/a\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_of(c.in), c.out) << c.in;
    // The current directory as it is with more than the first buffer's 512 bytes.
    std::string deep = dir_;
    std::vector<std::string> made;
    // Each round adds 101 bytes, so a dir_ shorter than 1500 bytes ends at 1600 or less.
    while (deep.size() < 1500) {
        deep += "/" + std::string(100, 'q');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
        made.push_back(deep);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(absolute_of("z"), std::string(buf) + "/z");
    // A removed current directory: the OS error, no crash.
    ASSERT_EQ(chdir(made.back().c_str()), 0);
    // Deepest first, as rmdir needs each directory empty; this also clears the way for TearDown.
    for (auto it = made.rbegin(); it != made.rend(); ++it) ASSERT_EQ(rmdir(it->c_str()), 0);
    EXPECT_EQ(absolute_of("z").substr(0, 7), "error: ") << absolute_of("z");
    EXPECT_EQ(absolute_of("/z"), "/z") << "an absolute path needs no current directory";
}

}  // namespace
