// Files by path: names as C strings (stack below 384 bytes, heap from
// there, NUL refused), opening for reading, metadata and the existence
// test, each checked against glibc's calls on the same paths.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "zel/system/sys/fs/unix.hpp"
#include "zel/system/sys/small_c_string.hpp"

namespace fsu = zel::sys::fs::unix_;
using zel::usize;
using zel::io::IoResult;

namespace {

// The size is passed along with the pointer, so bytes after an embedded NUL stay part of the path.
// The NUL cases below depend on that.
zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

using zel_test::TempDir;

// Compares the message by address, not by text, so only the PATH_NUL constant itself counts. The
// tag is checked first, before the error is read as a simple message.
bool is_path_nul(const zel::io::Error& e) {
    return e.tag() == zel::io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == &zel::io::error::consts::PATH_NUL;
}

// What the callback sees: the bytes, NUL-terminated, and whether they were
// on this thread's stack.
TEST(SmallCString, StackBelow384BytesHeapFrom384) {
    // 383 and 384 sit on either side of the switch from stack to heap; 0 checks that an empty name
    // still reaches the callback.
    for (usize len : {usize{0}, usize{1}, usize{383}, usize{384}, usize{385}, usize{5000}}) {
        std::string name(len, 'n');
        // Varied letters make a shifted or wrongly ordered copy fail the comparison, which a run
        // of one letter would not.
        for (usize i = 0; i < len; ++i) name[i] = static_cast<char>('a' + i % 26);
        char here;
        bool on_stack = false;
        IoResult<usize> r = zel::sys::small_c_string::run_with_cstr<usize>(
            zel::Bytes(reinterpret_cast<const zel::u8*>(name.data()), len), [&](zel::ffi::c_str::CStr cs) {
                const char* c = cs.as_ptr();
                EXPECT_EQ(cs.count_bytes(), len);
                EXPECT_EQ(std::string(c), name);
                // The callback must get a copy: the source bytes carry no terminator that the
                // callee could rely on.
                EXPECT_NE(c, name.data());
                // Within this frame's neighbourhood: the callee's buffer.
                long d = reinterpret_cast<const char*>(c) - &here;
                // Either sign is accepted, so the check doesn't depend on which way the stack
                // grows.
                on_stack = d > -65536 && d < 65536;
                // The length is returned as the result, so one run shows both that the terminator
                // sits exactly at len and that the callback's value reaches the caller.
                return IoResult<usize>::ok(strlen(c));
            });
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r.value(), len);
        EXPECT_EQ(on_stack, len < zel::sys::small_c_string::MAX_STACK_ALLOCATION) << len;
    }
}

TEST(SmallCString, NulRefusedWithoutCall) {
    for (usize len : {usize{1}, usize{10}, usize{383}, usize{384}, usize{1000}}) {
        // First, middle and last byte; for len 1 all three are index 0. A NUL in last place is
        // refused too, although a C string cut there would lose nothing else.
        for (usize at : {usize{0}, len / 2, len - 1}) {
            std::string name(len, 'x');
            name[at] = '\0';
            bool called = false;
            IoResult<usize> r = zel::sys::small_c_string::run_with_cstr<usize>(
                zel::Bytes(reinterpret_cast<const zel::u8*>(name.data()), len), [&](zel::ffi::c_str::CStr) {
                    called = true;
                    return IoResult<usize>::ok(0);
                });
            ASSERT_TRUE(r.is_err());
            EXPECT_TRUE(is_path_nul(r.error()));
            EXPECT_FALSE(called);
        }
    }
}

// A name of `len` bytes below dir (nested directories, each part short).
std::string long_name(TempDir& t, usize len) {
    // The loop adds 51 bytes at a time until at most 60 remain, and the file name fills the rest
    // exactly. With a 20-byte temp path and len 383, six directories give 326, then a slash and 56
    // letters make 383. The subtraction is unsigned, so len must exceed the temp path's length by
    // at least two.
    std::string p = t.path();
    while (p.size() + 60 < len) p += "/" + std::string(50, 'd');
    p += "/" + std::string(len - p.size() - 1, 'f');
    // Must come before the write, since an ofstream creates the file but not its directories.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The temporary stream closes at the end of this statement, so the four bytes are in the file
    // before the path is returned.
    std::ofstream(p) << "long";
    return p;
}

TEST(File, OpenReadOnlyReadsContent) {
    TempDir t;
    std::string big(20000, 'z');
    // 7 and 26 share no factor, so the pattern runs through all 26 letters before repeating, and a
    // lost or repeated block is likely to show.
    for (usize i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
    std::string names[] = {t.write("small", "hello\n"), t.write("empty", ""), t.write("big", big)};
    for (const std::string& n : names) {
        IoResult<fsu::File> f = fsu::File::open_read_only(path_of(n));
        ASSERT_TRUE(f.is_ok()) << n;
        // Close-on-exec, read-only: the kernel's own flags.
        int fd = f.value().as_inner().as_raw_fd();
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // O_RDONLY is 0 on Linux and can't be tested as a bit, so the access mode is masked out
        // and compared whole.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
        // Room for 20 bytes holds the 6 of "hello\n", but the 20000-byte file forces
        // read_to_string to grow the string.
        zel::string::String s = zel::string::String::with_capacity(20);
        ASSERT_TRUE(f.value().read_to_string(&s).is_ok());
        std::ifstream in(n, std::ios::binary);
        std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::string(s.as_str().chars, s.len()), expected);
    }
    // The same boundary as in the SmallCString tests, now with real files: a name cut or left
    // unterminated on either side of it would not open.
    for (usize len : {usize{383}, usize{384}, usize{1000}}) {
        std::string n = long_name(t, len);
        ASSERT_EQ(n.size(), len);
        IoResult<fsu::File> f = fsu::File::open_read_only(path_of(n));
        ASSERT_TRUE(f.is_ok()) << len;
        zel::vec::Vec<zel::u8> v;
        ASSERT_TRUE(f.value().read_to_end(&v).is_ok());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data()), v.len()), "long");
    }
}

// The errors are the kernel's: what glibc's open reports for the same path.
TEST(File, OpenErrorsAreTheKernels) {
    TempDir t;
    std::string file = t.write("f", "x");
    // A missing entry, a regular file used as a directory, 300-byte components (Linux file systems
    // usually allow 255) and 5000 bytes in all, above Linux's PATH_MAX of 4096.
    std::string paths[] = {t.path() + "/missing", file + "/below",
                           t.path() + "/" + std::string(300, 'l') + "/" + std::string(300, 'm'),
                           std::string(5000, 'p')};
    for (const std::string& p : paths) {
        errno = 0;
        int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        // Saved at once, because the library's own open below may change errno.
        int expected = errno;
        ASSERT_EQ(fd, -1) << p;
        IoResult<fsu::File> f = fsu::File::open_read_only(path_of(p));
        ASSERT_TRUE(f.is_err()) << p;
        ASSERT_TRUE(f.error().raw_os_error().is_some()) << p;
        EXPECT_EQ(f.error().raw_os_error().value(), expected) << p;
    }
    // The part before the NUL names an existing file, so a path cut at the NUL would open
    // successfully. Only the refusal gives this error.
    std::string with_nul = file + std::string(1, '\0') + "x";
    IoResult<fsu::File> f = fsu::File::open_read_only(path_of(with_nul));
    ASSERT_TRUE(f.is_err());
    EXPECT_TRUE(is_path_nul(f.error()));
}

// stat and try_exists against glibc's stat on the same paths: found, not
// found (false), or the same error.
TEST(Exists, AgreesWithStat) {
    TempDir t;
    std::string file = t.write("f", "12345");
    std::filesystem::create_directories(t.path() + "/d");
    std::filesystem::create_symlink(file, t.path() + "/link");
    std::filesystem::create_symlink(t.path() + "/nowhere", t.path() + "/dangling");
    // A link to itself never resolves and gives ELOOP, which try_exists has to report as an error,
    // unlike the dangling link, whose missing target counts as false.
    std::filesystem::create_symlink(t.path() + "/loop", t.path() + "/loop");
    std::string paths[] = {file,
                           t.path() + "/d",
                           t.path() + "/d/",
                           t.path() + "/link",
                           t.path() + "/dangling",
                           t.path() + "/loop",
                           t.path() + "/missing",
                           file + "/x",
                           long_name(t, 500),
                           t.path() + "/" + std::string(300, 'q') + "/" + std::string(300, 'r'),
                           ""};
    for (const std::string& p : paths) {
        struct stat64 st;
        errno = 0;
        int rc = stat64(p.c_str(), &st);
        int err = errno;
        IoResult<fsu::FileAttr> a = fsu::stat(path_of(p));
        IoResult<bool> e = fsu::try_exists(path_of(p));
        if (rc == 0) {
            ASSERT_TRUE(a.is_ok()) << p;
            EXPECT_EQ(a.value().size(), static_cast<zel::u64>(st.st_size)) << p;
            EXPECT_EQ(a.value().mode(), st.st_mode) << p;
            // For the link this is the target's inode, which shows that the library follows links
            // as glibc's stat does.
            EXPECT_EQ(a.value().stat.st_ino, st.st_ino) << p;
            ASSERT_TRUE(e.is_ok());
            EXPECT_TRUE(e.value()) << p;
        } else {
            ASSERT_TRUE(a.is_err()) << p;
            EXPECT_EQ(a.error().raw_os_error().value(), err) << p;
            // ENOENT alone becomes Ok(false). For file + "/x" the error is ENOTDIR, and that stays
            // an error even though nothing can exist there.
            if (err == ENOENT) {
                ASSERT_TRUE(e.is_ok()) << p;
                EXPECT_FALSE(e.value()) << p;
            } else {
                ASSERT_TRUE(e.is_err()) << p;
                EXPECT_EQ(e.error().raw_os_error().value(), err) << p;
            }
        }
    }
    // Cut at the NUL this would be the existing file and the answer true, so the error shows that
    // the whole byte range is checked.
    std::string with_nul = file + std::string(1, '\0');
    IoResult<bool> e = fsu::try_exists(path_of(with_nul));
    ASSERT_TRUE(e.is_err());
    EXPECT_TRUE(is_path_nul(e.error()));
}

}  // namespace
