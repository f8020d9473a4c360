// Owned descriptors: the one-close ownership rule across the types made of
// them, clones above the standard streams with close-on-exec, the -1 rule
// and the Debug forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/system/fs/dirs.hpp"
#include "zel/system/fs/fs.hpp"
#include "zel/system/os/fd/owned.hpp"
#include "zel/system/panic/catch_unwind.hpp"
#include "zel/system/sys/pipe/unix.hpp"
#include "zel/system/sys/process/unix/pidfd.hpp"

using zel::os::fd::BorrowedFd;
using zel::os::fd::OwnedFd;

namespace {

// Copies by pointer and length, so the bytes need no terminator and a NUL inside them would not
// cut the text short.
std::string text(const zel::string::String& s) { return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len()); }

// F_GETFD fails on a number that has no open descriptor. The answer is about the number, not the
// file: once another open reuses it, this is true again, so the callers check right after the
// close.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The caller owns the raw number and has to close it or hand it to an owner. EXPECT is used
// because ASSERT cannot return from a function that has a result; after a failed open the -1 still
// goes back to the caller.
int open_null() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

// The panic message of f, or "<no panic>".
std::string panic_of(const std::function<void()>& f) {
    auto r = zel::catch_unwind(f);
    if (!r.is_err()) return "<no panic>";
    zel::Str t = r.error().text();
    // The copy is made while r, which holds the panic's payload, is still in scope.
    return std::string(t.chars, t.len);
}

}  // namespace

TEST(OwnedFd, DropClosesOnceAndIntoRawGivesUp) {
    int fd = open_null();
    {
        OwnedFd o = OwnedFd::from_raw_fd(fd);
        EXPECT_EQ(o.as_raw_fd(), fd);
        EXPECT_EQ(o.as_fd().as_raw_fd(), fd);
        // At the closing brace moved is destroyed first and o after it, so the move has to leave o
        // with nothing to close.
        OwnedFd moved = std::move(o);
        EXPECT_EQ(moved.as_raw_fd(), fd);
    }
    EXPECT_FALSE(is_open(fd));

    fd = open_null();
    {
        OwnedFd o = OwnedFd::from_raw_fd(fd);
        EXPECT_EQ(o.into_raw_fd(), fd);
    }
    // The owner is gone by now, yet the number is still open, so the test has to close it itself.
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

// Any number but -1 is taken, even one that is not open: the drop's close
// fails and is ignored.
TEST(OwnedFd, NumberThatIsNotOpenIsAcceptedAndItsFailedCloseIgnored) {
    int fd = open_null();
    // Opening and closing first gives a number known to be unused, as nothing else is opened
    // before the owner takes it.
    close(fd);
    { OwnedFd o = OwnedFd::from_raw_fd(fd); }
    EXPECT_FALSE(is_open(fd));
}

TEST(OwnedFd, CloneOfStandardStreamsIsAboveThemAndCloseOnExec) {
    for (int std_fd : {0, 1, 2}) {
        // A stream may be closed when the test program starts; there is nothing to clone then.
        if (!is_open(std_fd)) continue;
        BorrowedFd b = BorrowedFd::borrow_raw(std_fd);
        auto c = b.try_clone_to_owned();
        ASSERT_TRUE(c.is_ok()) << std_fd;
        int n = c.value().as_raw_fd();
        // A plain dup takes the lowest free number: with stdin closed, a copy of 1 would become 0
        // and pass for the child's input.
        EXPECT_GE(n, 3) << std_fd;
        EXPECT_NE(fcntl(n, F_GETFD) & FD_CLOEXEC, 0) << std_fd;
        struct stat a {}, b2 {};
        ASSERT_EQ(fstat(std_fd, &a), 0);
        ASSERT_EQ(fstat(n, &b2), 0);
        // Inode and device together identify the file, so equal pairs show that the clone refers
        // to what the stream refers to.
        EXPECT_EQ(a.st_ino, b2.st_ino);
        EXPECT_EQ(a.st_dev, b2.st_dev);
    }
    // A clone of an owned one is independent of it.
    OwnedFd o = OwnedFd::from_raw_fd(open_null());
    auto c = o.try_clone();
    ASSERT_TRUE(c.is_ok());
    int cn = c.value().as_raw_fd();
    EXPECT_NE(cn, o.as_raw_fd());
    { OwnedFd gone = std::move(o); }
    // The original was closed in the block above, and the clone in c still holds its own number.
    EXPECT_TRUE(is_open(cn));
}

TEST(OwnedFd, CloneFailureIsTheOsErrorOfFcntl) {
    int fd = open_null();
    close(fd);
    BorrowedFd b = BorrowedFd::borrow_raw(fd);
    auto c = b.try_clone_to_owned();
    ASSERT_TRUE(c.is_err());
    // With value_or(0) an error that carries no system number fails the comparison instead of
    // being unwrapped while empty.
    EXPECT_EQ(c.error().raw_os_error().value_or(0), EBADF);
}

TEST(OwnedFd, DebugForms) {
    // Nothing here opens 1003, the number is only printed. The into_raw_fd below takes it back, so
    // the drop at the end tries no close on it.
    OwnedFd o = OwnedFd::from_raw_fd(3 + 1000);
    EXPECT_EQ(text(zel::format<"{:?}">(o)), "OwnedFd { fd: 1003 }");
    EXPECT_EQ(text(zel::format<"{:#?}">(o)), "OwnedFd {\n    fd: 1003,\n}");
    EXPECT_EQ(text(zel::format<"{:?}">(o.as_fd())), "BorrowedFd { fd: 1003 }");
    (void)o.into_raw_fd();
    // Descriptor 3 itself, as the owned descriptor a process gets first.
    int fd = dup2(0, 3);
    // dup2 returns -1 when stdin is closed; stopping here keeps that value from reaching
    // from_raw_fd, which panics on it.
    ASSERT_EQ(fd, 3);
    OwnedFd three = OwnedFd::from_raw_fd(fd);
    EXPECT_EQ(text(zel::format<"{:?}">(three)), "OwnedFd { fd: 3 }");
}

// Every descriptor-holding type refuses -1 with the same message.
TEST(OwnedFd, MinusOnePanicsOnEveryType) {
    using namespace zel;
    // The calls are wrapped in lambdas so that each panic is raised inside panic_of and not while
    // the table is built.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"OwnedFd", [] { (void)OwnedFd::from_raw_fd(-1); }},
        {"BorrowedFd", [] { (void)BorrowedFd::borrow_raw(-1); }},
        {"FileDesc", [] { (void)sys::fd::unix_::FileDesc::from_raw_fd(-1); }},
        {"sys File", [] { (void)sys::fs::unix_::File::from_raw_fd(-1); }},
        {"fs::File", [] { (void)fs::File::from_raw_fd(-1); }},
        {"sys Dir", [] { (void)sys::fs::unix_::dir::Dir::from_raw_fd(-1); }},
        {"fs::Dir", [] { (void)fs::Dir::from_raw_fd(-1); }},
        {"PipeReader", [] { (void)io::pipe::PipeReader::from_raw_fd(-1); }},
        {"PipeWriter", [] { (void)io::pipe::PipeWriter::from_raw_fd(-1); }},
        {"PidFd", [] { (void)sys::process::unix_::pidfd::PidFd::from_raw_fd(-1); }},
    };
    // A type that accepted -1 would show up as "<no panic>" next to its name, and the remaining
    // types would still be checked.
    for (const auto& [name, f] : cases) EXPECT_EQ(panic_of(f), "fd != -1") << name;
}

// Ownership moves between the types by value: one descriptor, one close at
// the end of the chain, none on the way.
TEST(OwnedFd, ConversionsMoveTheOneDescriptor) {
    using namespace zel;
    int fd = open_null();
    OwnedFd o = OwnedFd::from_raw_fd(fd);
    // The source objects stay in scope until the test ends, so each conversion has to empty its
    // source, or a later drop would close the number again.
    fs::File f = o.into<fs::File>();
    EXPECT_EQ(f.as_raw_fd(), fd);
    OwnedFd o2 = OwnedFd::from(std::move(f));
    auto sf = o2.into<sys::fs::unix_::File>();
    OwnedFd o3 = OwnedFd::from(std::move(sf));
    auto r = o3.into<io::pipe::PipeReader>();
    OwnedFd o4 = OwnedFd::from(std::move(r));
    auto w = o4.into<io::pipe::PipeWriter>();
    OwnedFd o4b = OwnedFd::from(std::move(w));
    // The descriptor is still /dev/null: the conversion changes the type that owns it and does not
    // ask what kind of file it is.
    auto pfd = o4b.into<sys::process::unix_::pidfd::PidFd>();
    OwnedFd o5 = OwnedFd::from(std::move(pfd));
    // The same number at the end shows that no step made a duplicate.
    EXPECT_EQ(o5.as_raw_fd(), fd);
    EXPECT_TRUE(is_open(fd));
    { OwnedFd last = std::move(o5); }
    EXPECT_FALSE(is_open(fd));

    int dfd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dfd, 0);
    OwnedFd od = OwnedFd::from_raw_fd(dfd);
    fs::Dir d = od.into<fs::Dir>();
    EXPECT_EQ(d.as_raw_fd(), dfd);
    // The metadata call shows that the converted descriptor still works as a directory, beyond
    // keeping its number.
    auto md = d.metadata();
    ASSERT_TRUE(md.is_ok());
    EXPECT_TRUE(md.value().is_dir());
    OwnedFd back = OwnedFd::from(std::move(d));
    EXPECT_EQ(back.as_raw_fd(), dfd);
    { OwnedFd last = std::move(back); }
    EXPECT_FALSE(is_open(dfd));
}
