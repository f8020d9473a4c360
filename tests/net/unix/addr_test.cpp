// Unix-domain addresses: the record of a path against what the kernel
// reports for it after bind, from_parts on the lengths the kernel hands
// back, abstract names (Python connects to them), and the Debug forms.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "python_peer.hpp"
#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/system/os/unix/net/net.hpp"

using zel::os::unix_::net::SocketAddr;
using zel::os::unix_::net::addr::AddressKind;
using zel::os::unix_::net::addr::sockaddr_un;
using zel::os::unix_::net::addr::SockaddrUn;

namespace {

// Pointer and size are passed together, so zero bytes inside the string survive. Tests rely on
// this for names such as "\0x\0y", which a C string would cut short.
zel::Bytes bytes(const std::string& s) { return zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }
std::string str(zel::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
std::string message(const zel::io::Error& e) { return text(zel::format<"{}">(e)); }
std::string debug(const SocketAddr& a) { return text(zel::format<"{:?}">(a)); }

// What the kernel reports for a socket bound to the record: the length
// and the record, or the bind error.
struct Bound {
    // Holds errno from a failed bind and stays 0 on success. The fields below mean something only
    // when it is 0.
    int err = 0;
    socklen_t len = 0;
    struct sockaddr_un rec {};
};
// The socket lives only for this call. Closing it does not remove the file that a pathname bind
// creates, so binding the same path a second time would fail with EADDRINUSE. The accepted rows of
// the table below differ in length and therefore in path.
Bound bind_and_ask(const SockaddrUn& a) {
    Bound b;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The record's own length is passed, not the size of the structure, because the kernel takes
    // meaning from it: a length of 2 asks for an autobound name, and in an abstract name each
    // counted byte is part of the name.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
        // Read errno before close() below, which may overwrite it.
        b.err = errno;
    } else {
        // getsockname takes the room available through this variable and writes the real length
        // back, so it must be set before the call.
        b.len = sizeof b.rec;
        getsockname(fd, reinterpret_cast<sockaddr*>(&b.rec), &b.len);
    }
    close(fd);
    return b;
}

}  // namespace

TEST(SockaddrUn, PathsAgainstTheKernel) {
    zel_test::TempDir dir;
    // The subtraction in of_len is unsigned and would wrap if n were smaller than the base. The
    // shortest request is 40 bytes, so the temporary directory's path with its slash must not
    // exceed that.
    std::string base = dir.path() + "/";
    // A path of exactly n bytes inside the temporary directory.
    auto of_len = [&](size_t n) { return base + std::string(n - base.size(), 'p'); };
    // The path area of the record has 108 bytes and one goes to the terminating 0, so 107 is the
    // longest path accepted and 108 the first refused. The last row is both too long and contains
    // a 0, and it expects the null-byte message: that check takes precedence over the length.
    struct Case {
        std::string path;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {of_len(40), nullptr},
        {of_len(106), nullptr},
        {of_len(107), nullptr},
        {of_len(108), "path must be shorter than SUN_LEN"},
        {of_len(200), "path must be shorter than SUN_LEN"},
        {base + std::string("a\0b", 3), "paths must not contain interior null bytes"},
        {std::string("\0abc", 4), "paths must not contain interior null bytes"},
        {std::string(120, 'x') + std::string(1, '\0'), "paths must not contain interior null bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        zel::io::IoResult<SockaddrUn> r = sockaddr_un(bytes(c.path));
        if (c.error) {
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(message(r.error()), c.error);
            EXPECT_EQ(r.error().kind(), zel::io::ErrorKind::InvalidInput);
            continue;
        }
        ASSERT_TRUE(r.is_ok());
        const SockaddrUn& a = r.value();
        // Two bytes of family, the path, and its terminating 0. For the 107-byte path this gives
        // 110, the full size of the record.
        EXPECT_EQ(a.len, 2 + c.path.size() + 1);
        Bound k = bind_and_ask(a);
        ASSERT_EQ(k.err, 0) << strerror(k.err);
        EXPECT_EQ(k.len, a.len);
        // Built from a C string, so this also needs a 0 directly after the path. With 107 bytes
        // that is the last byte of the area.
        EXPECT_EQ(std::string(k.rec.sun_path), c.path);
        // And read back as the kernel reported it.
        zel::io::IoResult<SocketAddr> back = SocketAddr::from_parts(k.rec, k.len);
        ASSERT_TRUE(back.is_ok());
        EXPECT_EQ(back.value().kind(), AddressKind::Pathname);
        EXPECT_EQ(str(back.value().as_pathname().value().as_bytes()), c.path);
        // An address read back from the kernel must equal one built from the same path, so
        // equality cannot depend on where the record came from.
        EXPECT_TRUE(back.value() == SocketAddr::from_pathname(zel::path::Path(bytes(c.path))).value());
    }
}

TEST(SockaddrUn, EmptyPathIsTheUnnamedAddress) {
    // An empty path is accepted and gives just the family: length 2, with no terminating 0
    // counted, unlike the 2 + n + 1 of other paths.
    zel::io::IoResult<SockaddrUn> r = sockaddr_un(zel::Bytes());
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().len, 2u);
    EXPECT_EQ(r.value().addr.sun_family, AF_UNIX);
    // The kernel binds it to an autobound abstract name.
    Bound k = bind_and_ask(r.value());
    ASSERT_EQ(k.err, 0);
    EXPECT_EQ(k.rec.sun_path[0], 0);
    // The same rule seen through SocketAddr: an empty path yields neither an empty pathname nor an
    // empty abstract name, so both accessors return nothing.
    SocketAddr unnamed = SocketAddr::from_pathname(zel::path::Path("")).value();
    EXPECT_TRUE(unnamed.is_unnamed());
    EXPECT_FALSE(unnamed.as_pathname().is_some());
    EXPECT_FALSE(unnamed.as_abstract_name().is_some());
    EXPECT_EQ(debug(unnamed), "(unnamed)");
}

// Each row fills a record by hand and passes a length as the kernel would. Length 0 is decided
// first, so even the AF_INET row with junk in its path is unnamed; with any other length in the
// table a foreign family is an error.
TEST(SocketAddr, FromPartsTable) {
    struct Case {
        int family;
        std::string path;  // the bytes of the path area
        // Counts the two family bytes as well, so 6 leaves four path bytes, enough for "abc" and
        // its 0.
        unsigned len;
        const char* error;
        // Error rows still fill in this field and the two after it, but the loop leaves those rows
        // before looking at them.
        AddressKind kind;
        // The length the address reports afterwards. It differs from the input in two situations:
        // 0 becomes 2, and 200 is cut to 110.
        unsigned want_len;
        std::string value;  // pathname or abstract name
    } cases[] = {
        // A datagram from an unbound socket: length 0, family unset.
        {0, "", 0, nullptr, AddressKind::Unnamed, 2, ""},
        {AF_INET, "junk", 0, nullptr, AddressKind::Unnamed, 2, ""},
        {AF_UNIX, "", 2, nullptr, AddressKind::Unnamed, 2, ""},
        {AF_INET, "", 16, "file descriptor did not correspond to a Unix socket", AddressKind::Unnamed, 0, ""},
        {AF_INET6, "", 28, "file descriptor did not correspond to a Unix socket", AddressKind::Unnamed, 0, ""},
        {AF_UNIX, std::string("abc\0", 4), 6, nullptr, AddressKind::Pathname, 6, "abc"},
        // No terminating 0 within the length: all of the bytes.
        {AF_UNIX, "abc", 5, nullptr, AddressKind::Pathname, 5, "abc"},
        // The path stops at its first 0.
        {AF_UNIX, std::string("ab\0cd", 5), 7, nullptr, AddressKind::Pathname, 7, "ab"},
        {AF_UNIX, std::string("\0x", 2), 4, nullptr, AddressKind::Abstract, 4, "x"},
        {AF_UNIX, std::string("\0x\0y", 4), 6, nullptr, AddressKind::Abstract, 6, std::string("x\0y", 3)},
        {AF_UNIX, std::string(1, '\0'), 3, nullptr, AddressKind::Abstract, 3, ""},
        // Longer than the record: cut to it.
        {AF_UNIX, std::string(108, 'q'), 200, nullptr, AddressKind::Pathname, 110, std::string(108, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.len);
        struct sockaddr_un rec;
        // Clears what the row does not set, so that no stray stack bytes stand behind a short
        // path.
        memset(&rec, 0, sizeof rec);
        rec.sun_family = static_cast<sa_family_t>(c.family);
        // Copies by size to keep embedded zeros. There is no bound check, so a row may hold at
        // most 108 bytes, which the last one uses in full.
        memcpy(rec.sun_path, c.path.data(), c.path.size());
        zel::io::IoResult<SocketAddr> r = SocketAddr::from_parts(rec, c.len);
        if (c.error) {
            ASSERT_TRUE(r.is_err());
            EXPECT_EQ(message(r.error()), c.error);
            EXPECT_EQ(r.error().kind(), zel::io::ErrorKind::InvalidInput);
            continue;
        }
        ASSERT_TRUE(r.is_ok());
        const SocketAddr& a = r.value();
        EXPECT_EQ(a.len(), c.want_len);
        EXPECT_EQ(a.kind(), c.kind);
        // The three checks tie each kind to exactly one accessor. An abstract address with an
        // empty name, length 3, still has a name, while an unnamed one has none.
        EXPECT_EQ(a.is_unnamed(), c.kind == AddressKind::Unnamed);
        EXPECT_EQ(a.as_pathname().is_some(), c.kind == AddressKind::Pathname);
        EXPECT_EQ(a.as_abstract_name().is_some(), c.kind == AddressKind::Abstract);
        if (c.kind == AddressKind::Pathname) {
            EXPECT_EQ(str(a.as_pathname().value().as_bytes()), c.value);
        }
        // The leading 0 marks the kind and is not part of the name; later zeros are. Length 6 over
        // "\0x\0y" therefore gives the three bytes x, 0, y.
        if (c.kind == AddressKind::Abstract) {
            EXPECT_EQ(str(a.as_abstract_name().value()), c.value);
        }
    }
}

TEST(SocketAddr, AbstractNamesWithTheKernelAndPython) {
    // Abstract names are shared by the processes of a network namespace, so the process id keeps
    // parallel runs apart. They leave no file behind and vanish with the socket.
    std::string name = "zel-addr-test-" + std::to_string(getpid());
    SocketAddr a = SocketAddr::from_abstract_name(bytes(name)).value();
    // Family, leading 0 and name, with no terminator, since the length alone ends an abstract
    // name.
    EXPECT_EQ(a.len(), 2 + 1 + name.size());
    EXPECT_FALSE(a.is_unnamed());
    EXPECT_FALSE(a.as_pathname().is_some());
    EXPECT_EQ(str(a.as_abstract_name().value()), name);
    EXPECT_EQ(debug(a), "\"" + name + "\" (abstract)");

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a.as_record()), a.len()), 0) << strerror(errno);
    // Listening must start before the Python peer does, because the peer connects at once and
    // would otherwise be refused.
    ASSERT_EQ(listen(fd, 4), 0);
    struct sockaddr_un rec;
    socklen_t len = sizeof rec;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&rec), &len), 0);
    SocketAddr back = SocketAddr::from_parts(rec, len).value();
    EXPECT_TRUE(back == a);
    // Python reaches it by the same name, with its leading 0.
    zel_test::PythonPeer py(
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "s.connect(b'\\0' + sys.argv[1].encode())\n"
        "print(repr(s.getpeername()))\n",
        -1, {name});
    // Waits for the peer's connection, so it comes before finish(), which collects the peer's exit
    // status and output.
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(c, 0);
    zel_test::PythonPeer::Outcome o = py.finish();
    EXPECT_EQ(o.status, 0);
    // Python returns an abstract address as bytes, and repr writes the leading 0 as \x00.
    EXPECT_EQ(o.out, "b'\\x00" + name + "'\n");
    close(c);
    close(fd);
}

TEST(SocketAddr, AbstractNameLengths) {
    // The length is 3 + n, so an empty name gives 3 and stays distinct from the unnamed address
    // with 2. A name of 107 bytes fills the 110-byte record, and 108 would need 111.
    EXPECT_EQ(SocketAddr::from_abstract_name(zel::Bytes()).value().len(), 3u);
    EXPECT_EQ(SocketAddr::from_abstract_name(bytes("x")).value().len(), 4u);
    EXPECT_EQ(SocketAddr::from_abstract_name(bytes(std::string(107, 'n'))).value().len(), 110u);
    zel::io::IoResult<SocketAddr> r = SocketAddr::from_abstract_name(bytes(std::string(108, 'n')));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(message(r.error()), "abstract socket name must be shorter than SUN_LEN");
    EXPECT_EQ(r.error().kind(), zel::io::ErrorKind::InvalidInput);
}

// The two kinds escape differently. Pathnames keep valid UTF-8 as it is and write a bad byte in
// upper case, \xFF; abstract names write it in lower case, \xff, and a zero byte as \0.
TEST(SocketAddr, DebugForms) {
    struct Case {
        bool abstract;
        std::string bytes;
        std::string want;
    } cases[] = {
        {false, "/run/x.sock", "\"/run/x.sock\" (pathname)"},
        {false, "a\"b\\c\n", "\"a\\\"b\\\\c\\n\" (pathname)"},
        {false, "caf\xc3\xa9", "\"caf\xc3\xa9\" (pathname)"},
        {false, "bad\xff", "\"bad\\xFF\" (pathname)"},
        {true, "x", "\"x\" (abstract)"},
        {true, std::string("\0\xff\x01", 3), "\"\\0\\xff\\x01\" (abstract)"},
        {true, "", "\"\" (abstract)"},
    };
    for (const Case& c : cases) {
        SocketAddr a = c.abstract ? SocketAddr::from_abstract_name(bytes(c.bytes)).value()
                                  : SocketAddr::from_pathname(zel::path::Path(bytes(c.bytes))).value();
        EXPECT_EQ(debug(a), c.want);
    }
}
