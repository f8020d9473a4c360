// Control messages: the buffer's layout against the C library's CMSG
// macros, decoding (unrecognised messages, lengths clamped to the bytes
// received), descriptors and credentials exchanged with Python, the
// truncated flags, and received descriptors that are never iterated.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "python_peer.hpp"
#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/system/os/unix/net/net.hpp"

namespace net = zel::os::unix_::net;
using net::AncillaryData;
using net::AncillaryError;
using net::SocketAncillary;
using net::SocketCred;
using zel::u8;

namespace {

std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
std::string message(const zel::io::Error& e) { return text(zel::format<"{}">(e)); }

// The messages as the C library's macros walk them: (level, type, data
// length) for each.
struct CMsg {
    int level, type;
    size_t data_len;
    // Distance of the header from the start of the buffer, which shows the padding that data_len
    // leaves out.
    size_t offset;
};
// The msghdr serves only to give the macros a buffer and a length; nothing is sent. cmsg_len
// counts the header too, so CMSG_LEN(0), 16 bytes here, is taken off to get the payload.
std::vector<CMsg> walk(u8* buf, size_t len) {
    struct msghdr m {};
    m.msg_control = buf;
    m.msg_controllen = len;
    std::vector<CMsg> out;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
        out.push_back({c->cmsg_level, c->cmsg_type, c->cmsg_len - CMSG_LEN(0),
                       static_cast<size_t>(reinterpret_cast<u8*>(c) - buf)});
    return out;
}

// Everything the messages hold, as text: "R[fd,fd]", "C[pid:uid:gid]",
// "E[level,type]".
std::string decode(const SocketAncillary& a) {
    // Reading the rights takes them: for a received buffer, descriptors printed here would belong
    // to the caller, who gets only text and could not close them. Use it on buffers built by the
    // test, on credentials, or after the descriptors have been taken. Each item is followed by a
    // comma, so two descriptors read "R[7,8,]" and an empty message "R[]".
    std::string s;
    net::Messages m = a.messages();
    for (auto r = m.next(); r.is_some(); r = m.next()) {
        if (r.value().is_err()) {
            // An unrecognised message is reported as an item and does not end the walk, so the
            // loop goes on to the next one.
            AncillaryError e = r.value().error();
            s += "E[" + std::to_string(e.cmsg_level) + "," + std::to_string(e.cmsg_type) + "]";
            continue;
        }
        const AncillaryData& d = r.value().value();
        if (d.is_scm_rights()) {
            s += "R[";
            net::ScmRights fds = d.scm_rights();
            for (auto fd = fds.next(); fd.is_some(); fd = fds.next()) s += std::to_string(fd.value()) + ",";
            s += "]";
        } else {
            s += "C[";
            net::ScmCredentials cs = d.scm_credentials();
            for (auto c = cs.next(); c.is_some(); c = cs.next())
                s += std::to_string(c.value().pid) + ":" + std::to_string(c.value().uid) + ":" +
                     std::to_string(c.value().gid) + ",";
            s += "]";
        }
    }
    return s;
}

// The slice points into the vector, which must outlive it and must not grow meanwhile.
zel::Slice<const int> fds_of(const std::vector<int>& v) { return zel::Slice<const int>(v.data(), v.size()); }

// A connected pair for the test and its Python peer (SOCK_STREAM or
// SOCK_DGRAM).
struct Pair {
    // A value of -1 means there is nothing to close, either because socketpair failed or because
    // close_theirs has run.
    int ours = -1, theirs = -1;
    // Both ends are close-on-exec, so a child gets one only when it is passed on purpose. The
    // Python scripts find theirs as descriptor 3.
    explicit Pair(int type) {
        int sv[2];
        if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) == 0) ours = sv[0], theirs = sv[1];
    }
    ~Pair() {
        if (ours >= 0) close(ours);
        if (theirs >= 0) close(theirs);
    }
    // After the peer has its copy.
    void close_theirs() {
        // Without this close the test would itself keep the peer's end open and never see the end
        // of the stream if the peer died. Resetting to -1 stops the destructor from closing a
        // number that may have been reused by then. Tests that count descriptors take their
        // baseline after this call.
        close(theirs);
        theirs = -1;
    }
};

zel::io::IoResult<net::ancillary::RecvFromResult> receive(int fd, std::string* data, SocketAncillary* anc) {
    // Limits one receive to 256 bytes, which the datagram test uses to provoke truncation. The
    // buffer is shared between calls, so the bytes are copied into *data before returning; on an
    // error *data keeps its old value.
    static u8 buf[256];
    zel::io::IoSliceMut s(zel::BytesMut(buf, sizeof buf));
    auto r = net::ancillary::recv_vectored_with_ancillary_from(fd, zel::Slice<zel::io::IoSliceMut>(&s, 1), anc);
    zel::io::IoResult<net::ancillary::RecvFromResult> owned = std::move(r);
    if (owned.is_ok()) *data = std::string(reinterpret_cast<char*>(buf), owned.value().count);
    return owned;
}

// Passes no path, so the socket must already be connected.
zel::io::IoResult<zel::usize> send(int fd, const std::string& data, SocketAncillary* anc) {
    zel::io::IoSlice s(zel::Bytes(reinterpret_cast<const u8*>(data.data()), data.size()));
    return net::ancillary::send_vectored_with_ancillary_to(fd, zel::None, zel::Slice<const zel::io::IoSlice>(&s, 1),
                                                           anc);
}

// Sends k messages, "m0", "m1" and so on, with n descriptors each, and closes its own copies. On a
// stream socket the kernel does not merge data across messages that carry descriptors, so one
// receive yields one message. The last recv keeps the peer alive until the test writes a byte; a
// test that forgets the byte would leave it waiting.
const char* PY_SEND_FDS =
    "import os, socket, sys\n"
    "s = socket.socket(fileno=3)\n"
    "n, k = int(sys.argv[1]), int(sys.argv[2])\n"
    "for i in range(k):\n"
    "    fds = [os.open('/dev/null', os.O_RDONLY) for _ in range(n)]\n"
    "    socket.send_fds(s, [b'm%d' % i], fds)\n"
    "    for f in fds: os.close(f)\n"
    "s.recv(1)\n";

}  // namespace

TEST(SocketAncillary, AddFdsLayoutAgainstCmsgMacros) {
    int a = 7, b = 8, c = 9;
    std::vector<int> two{a, b}, one{c};
    {
        // Two descriptors take 24 bytes; a third message no longer fits 32.
        alignas(8) u8 buf[32];
        SocketAncillary anc(buf);
        ASSERT_TRUE(anc.add_fds(fds_of(two)));
        EXPECT_EQ(anc.len(), 24u);
        // One descriptor needs 16 + 4 bytes, padded to 24, and only 8 of the 32 are left. A
        // refused add must change neither the length nor the earlier message.
        EXPECT_FALSE(anc.add_fds(fds_of(one)));
        EXPECT_EQ(anc.len(), 24u);
        EXPECT_EQ(decode(anc), "R[7,8,]");
    }
    alignas(8) u8 buf[64];
    SocketAncillary anc(buf);
    ASSERT_TRUE(anc.add_fds(fds_of(two)));
    ASSERT_TRUE(anc.add_fds(fds_of(one)));
    // Both messages take 24 bytes: 16 + 8 has no padding, 16 + 4 is rounded up to a multiple of 8.
    EXPECT_EQ(anc.len(), 24u + 24u);
    std::vector<CMsg> m = walk(buf, anc.len());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].offset, 0u);
    EXPECT_EQ(m[1].offset, 24u);
    EXPECT_EQ(m[0].level, SOL_SOCKET);
    EXPECT_EQ(m[0].type, SCM_RIGHTS);
    EXPECT_EQ(m[0].data_len, 8u);
    // The header records 4 payload bytes although the message occupies 8 after its header; the
    // padding must not be taken for another descriptor.
    EXPECT_EQ(m[1].data_len, 4u);
    EXPECT_EQ(memcmp(buf + CMSG_LEN(0), two.data(), 8), 0);
    EXPECT_EQ(decode(anc), "R[7,8,]R[9,]");

    // Invented ids are enough because this buffer is never sent.
    SocketCred cred;
    cred.set_pid(41);
    cred.set_uid(42);
    cred.set_gid(43);
    alignas(8) u8 cbuf[80];
    SocketAncillary creds(cbuf);
    ASSERT_TRUE(creds.add_creds(zel::Slice<const SocketCred>(&cred, 1)));
    // Three 4-byte ids make 12 bytes, so the message is 16 + 12, padded from 28 to 32. The rights
    // that follow start at 32 and bring the length to 56, within the 80 available.
    EXPECT_EQ(creds.len(), CMSG_SPACE(sizeof(struct ucred)));
    ASSERT_TRUE(creds.add_fds(fds_of(one)));
    EXPECT_EQ(creds.len(), CMSG_SPACE(sizeof(struct ucred)) + CMSG_SPACE(4));
    m = walk(cbuf, creds.len());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, SCM_CREDENTIALS);
    EXPECT_EQ(m[0].data_len, sizeof(struct ucred));
    EXPECT_EQ(m[1].type, SCM_RIGHTS);
    EXPECT_EQ(m[1].offset, CMSG_SPACE(sizeof(struct ucred)));
    EXPECT_EQ(decode(creds), "C[41:42:43,]R[9,]");
    creds.clear();
    EXPECT_EQ(creds.len(), 0u);
    EXPECT_EQ(decode(creds), "");
}

TEST(SocketAncillary, AddRefusesWhatDoesNotFitAndLeavesTheBuffer) {
    alignas(8) u8 buf[64];
    memset(buf, 0xAB, sizeof buf);
    SocketAncillary anc(buf);
    int fd = 5;
    // A payload beyond 32 bits, never read.
    EXPECT_FALSE(anc.add_fds(zel::Slice<const int>(&fd, (zel::usize(1) << 32) / 4)));
    // Here the byte count itself wraps: (2^63 - 1) * 4 leaves 2^64 - 4 in 64 bits. The next call
    // does the same with 12-byte records and a null pointer.
    EXPECT_FALSE(anc.add_fds(zel::Slice<const int>(&fd, zel::usize(-1) / 2)));
    EXPECT_FALSE(anc.add_creds(zel::Slice<const SocketCred>(nullptr, zel::usize(-1) / 8)));
    // 12 descriptors: 48 + 16 = 64 fits exactly; then nothing more.
    std::vector<int> twelve(12, 3);
    EXPECT_TRUE(anc.add_fds(fds_of(twelve)));
    EXPECT_EQ(anc.len(), 64u);
    // An empty list still needs its 16-byte header, so it is refused once the buffer is full.
    EXPECT_FALSE(anc.add_fds(zel::Slice<const int>()));
    EXPECT_EQ(anc.len(), 64u);
    // An empty one fits where 16 bytes are left.
    alignas(8) u8 small[16];
    SocketAncillary e(small);
    EXPECT_TRUE(e.add_fds(zel::Slice<const int>()));
    EXPECT_EQ(e.len(), 16u);
    EXPECT_EQ(decode(e), "R[]");
    SocketAncillary none(nullptr, 0);
    // With no storage at all even a bare header must be refused, without touching the null
    // pointer.
    EXPECT_FALSE(none.add_fds(zel::Slice<const int>()));
}

TEST(Messages, UnrecognisedAndMalformedMessages) {
    // Built with the C library's macros: rights, an unknown type 3,
    // another level, credentials.
    alignas(8) u8 buf[256];
    // CMSG_NXTHDR may look at the length field of the following header, so the buffer has to be
    // zeroed before messages are built with it.
    memset(buf, 0, sizeof buf);
    struct msghdr m {};
    m.msg_control = buf;
    // The room for exactly the four messages below, 24 + 24 + 24 + 32 = 104 bytes. It has to be
    // set first, since the macros stop at this limit.
    m.msg_controllen = CMSG_SPACE(8) + CMSG_SPACE(4) + CMSG_SPACE(4) + CMSG_SPACE(sizeof(ucred));
    struct cmsghdr* c = CMSG_FIRSTHDR(&m);
    // Writes one message at c and moves c to the next place. After the fourth message c is null,
    // so a further put needs a larger msg_controllen above.
    auto put = [&](int level, int type, const void* data, size_t n) {
        c->cmsg_level = level;
        c->cmsg_type = type;
        c->cmsg_len = CMSG_LEN(n);
        memcpy(CMSG_DATA(c), data, n);
        c = CMSG_NXTHDR(&m, c);
    };
    // These are only numbers, not open descriptors. The loop below asks each message for its kind
    // and takes nothing out.
    int fds[2] = {-5, 1234};
    int word = 77;
    struct ucred cr {
        1, 2, 3
    };
    put(SOL_SOCKET, SCM_RIGHTS, fds, 8);
    put(SOL_SOCKET, 3, &word, 4);
    // The type has the same value as SCM_RIGHTS, but the level is not SOL_SOCKET, so a decoder
    // that looked at the type alone would misread this as descriptors.
    put(41, SCM_RIGHTS, &word, 4);
    put(SOL_SOCKET, SCM_CREDENTIALS, &cr, sizeof cr);
    net::Messages msgs(buf, m.msg_controllen, 0);
    std::string s;
    for (auto r = msgs.next(); r.is_some(); r = msgs.next()) {
        if (r.value().is_err()) {
            AncillaryError e = r.value().error();
            s += text(zel::format<"{:?};">(e));
        } else {
            s += r.value().value().is_scm_rights() ? "rights;" : "creds;";
        }
    }
    // The credentials come after two unknown messages, which shows that errors do not stop the
    // walk. The first unknown one has level 1 because that is SOL_SOCKET.
    EXPECT_EQ(s, "rights;Unknown { cmsg_level: 1, cmsg_type: 3 };Unknown { cmsg_level: 41, cmsg_type: 1 };creds;");

    // Fewer than 16 bytes in use: no message at all.
    EXPECT_TRUE(net::Messages(buf, 15, 0).next().is_none());
    // A header with a length below 16 ends the walk.
    alignas(8) u8 bad[64];
    memset(bad, 0, sizeof bad);
    zel::u64 eight = 8;
    // The first 8 bytes of a header are its length. A value of 8 is less than the header itself,
    // so there is no payload to hand out.
    memcpy(bad, &eight, 8);
    EXPECT_TRUE(net::Messages(bad, sizeof bad, 0).next().is_none());
    // A length so large that raising it to 8 wraps ends the walk after it.
    zel::u64 huge = ~zel::u64(0) - 2;
    memcpy(bad, &huge, 8);
    // Sets only the low byte of level and of type; the other bytes are still zero from the memset,
    // which makes full values on a little-endian machine.
    bad[8] = SOL_SOCKET;
    bad[12] = SCM_RIGHTS;
    net::Messages w(bad, sizeof bad, 0);
    auto first = w.next();
    ASSERT_TRUE(first.is_some());
    EXPECT_TRUE(w.next().is_none());
}

TEST(Messages, LengthsAreClampedToTheBytesReceived) {
    // The header claims 16 + 40 bytes, but only 24 arrived: two
    // descriptors, and nothing read past the 24 bytes.
    alignas(8) u8 buf[64];
    // A recognisable fill: a descriptor read from beyond the payload written below would come out
    // as 0x7f7f7f7f.
    memset(buf, 0x7f, sizeof buf);
    zel::u64 claimed = 16 + 40;
    int level = SOL_SOCKET, type = SCM_RIGHTS;
    memcpy(buf, &claimed, 8);
    memcpy(buf + 8, &level, 4);
    memcpy(buf + 12, &type, 4);
    int fds[2] = {100, 101};
    memcpy(buf + 16, fds, 8);
    // The received length wins over the claimed one: 24 - 16 leaves 8 bytes, two descriptors
    // rather than the ten claimed.
    net::Messages m(buf, 24, 0);
    auto r = m.next();
    ASSERT_TRUE(r.is_some());
    ASSERT_TRUE(r.value().is_ok());
    EXPECT_EQ(r.value().value().data().len, 8u);
    net::ScmRights rights = r.value().value().scm_rights();
    EXPECT_EQ(rights.next().value(), 100);
    EXPECT_EQ(rights.next().value(), 101);
    EXPECT_TRUE(rights.next().is_none());
    EXPECT_TRUE(m.next().is_none());
    // A payload cut inside a record yields only whole records.
    struct ucred cr {
        9, 8, 7
    };
    // The level is still in the buffer from the first half; only length, type and payload are
    // rewritten.
    type = SCM_CREDENTIALS;
    claimed = 16 + 24;
    memcpy(buf, &claimed, 8);
    memcpy(buf + 12, &type, 4);
    memcpy(buf + 16, &cr, sizeof cr);
    // The header claims two records of 12 bytes, but 36 - 16 leaves 20 bytes: one whole record and
    // 8 bytes of a second, which are dropped.
    net::Messages c(buf, 16 + 20, 0);
    auto cm = c.next();
    ASSERT_TRUE(cm.is_some());
    net::ScmCredentials creds = cm.value().value().scm_credentials();
    EXPECT_EQ(creds.next().value().pid, 9);
    EXPECT_TRUE(creds.next().is_none());
}

TEST(SendWithAncillary, PythonReceivesOurDescriptorAndCredentials) {
    Pair p(SOCK_STREAM);
    int one = 1;
    // The kernel delivers credentials only to a socket with this option, so it is set on the
    // receiving end before anything is sent. It belongs to the socket, not to the descriptor, and
    // so holds for the peer's copy too.
    ASSERT_EQ(setsockopt(p.theirs, SOL_SOCKET, SO_PASSCRED, &one, sizeof one), 0);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    zel_test::PythonPeer py(
        "import os, socket, struct\n"
        "s = socket.socket(fileno=3)\n"
        "msg, anc, flags, addr = s.recvmsg(64, socket.CMSG_SPACE(4) + socket.CMSG_SPACE(12))\n"
        "for level, typ, data in anc:\n"
        "    if typ == socket.SCM_RIGHTS:\n"
        "        fd = struct.unpack('i', data[:4])[0]\n"
        "        print('rights', os.read(fd, 100).decode())\n"
        "    elif typ == socket.SCM_CREDENTIALS:\n"
        "        print('creds %d:%d:%d' % struct.unpack('iII', data))\n"
        "print('data', msg.decode())\n",
        p.theirs);
    p.close_theirs();
    alignas(8) u8 buf[64];
    SocketAncillary anc(buf);
    std::vector<int> fds{pipefd[0]};
    SocketCred me;
    // The kernel checks these ids against the sender and refuses invented ones from an
    // unprivileged process, so they must be the real ones.
    me.set_pid(getpid());
    me.set_uid(getuid());
    me.set_gid(getgid());
    ASSERT_TRUE(anc.add_creds(zel::Slice<const SocketCred>(&me, 1)));
    ASSERT_TRUE(anc.add_fds(fds_of(fds)));
    zel::io::IoResult<zel::usize> n = send(p.ours, "hello", &anc);
    ASSERT_TRUE(n.is_ok());
    // Counts the bytes of "hello" only; control data is not part of the result.
    EXPECT_EQ(n.value(), 5u);
    // Written after the descriptor has gone out. Both processes refer to the same pipe, and the
    // peer's os.read waits there until the text arrives.
    ASSERT_EQ(write(pipefd[1], "through the pipe", 16), 16);
    close(pipefd[1]);
    zel_test::PythonPeer::Outcome o = py.finish();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "creds " + std::to_string(getpid()) + ":" + std::to_string(getuid()) + ":" +
                         std::to_string(getgid()) + "\nrights through the pipe\ndata hello\n");
    // What we added stays ours: still open.
    EXPECT_NE(fcntl(pipefd[0], F_GETFD), -1);
    close(pipefd[0]);
}

TEST(SendWithAncillary, PathErrorsComeBeforeSending) {
    Pair p(SOCK_DGRAM);
    alignas(8) u8 buf[32];
    SocketAncillary anc(buf);
    // One byte over the longest path, since 107 bytes and the terminating 0 fill the area.
    std::string long_path(108, 'x');
    zel::io::IoSlice s(zel::Bytes(reinterpret_cast<const u8*>("x"), 1));
    auto r = net::ancillary::send_vectored_with_ancillary_to(
        p.ours,
        zel::Option<zel::path::Path>(zel::path::Path(zel::Bytes(reinterpret_cast<const u8*>(long_path.data()), 108))),
        zel::Slice<const zel::io::IoSlice>(&s, 1), &anc);
    zel::io::IoResult<zel::usize> owned = std::move(r);
    ASSERT_TRUE(owned.is_err());
    EXPECT_EQ(message(owned.error()), "path must be shorter than SUN_LEN");
    char c;
    // Nothing may have been queued. Without MSG_DONTWAIT this would block instead of failing with
    // EAGAIN.
    EXPECT_EQ(recv(p.theirs, &c, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(RecvWithAncillary, DescriptorsFromPythonAreCloseOnExecAndOurs) {
    zel_test::TempDir dir;
    std::string file = dir.write("f", "file content");
    Pair p(SOCK_STREAM);
    zel_test::PythonPeer py(
        "import os, socket, sys\n"
        "s = socket.socket(fileno=3)\n"
        "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
        "socket.send_fds(s, [b'hi'], [fd, fd])\n"
        "s.recv(1)\n",
        p.theirs, {file});
    p.close_theirs();
    alignas(8) u8 buf[64];
    SocketAncillary anc(buf);
    std::string data;
    auto r = receive(p.ours, &data, &anc);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(data, "hi");
    EXPECT_FALSE(anc.truncated());
    // A 16-byte header and two descriptors of 4 bytes, 24 in all, already a multiple of 8.
    EXPECT_EQ(anc.len(), CMSG_LEN(8));
    // Socket pairs have no names: the sender is unnamed.
    EXPECT_TRUE(r.value().addr.is_unnamed());
    EXPECT_FALSE(r.value().truncated);
    net::Messages m = anc.messages();
    auto msg = m.next();
    ASSERT_TRUE(msg.is_some() && msg.value().is_ok());
    net::ScmRights fds = msg.value().value().scm_rights();
    std::vector<int> got;
    for (auto fd = fds.next(); fd.is_some(); fd = fds.next()) got.push_back(fd.value());
    ASSERT_EQ(got.size(), 2u);
    // The peer passed one descriptor twice, yet each entry is installed under a number of its own,
    // so each has to be closed.
    EXPECT_NE(got[0], got[1]);
    for (int fd : got) {
        // The test never sets this flag, so it must come from the receive itself.
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        char b[32];
        // Both descriptors share one file offset, so a plain read would find the end of the file
        // the second time. pread from 0 gets the 12 bytes of "file content" each time.
        EXPECT_EQ(pread(fd, b, sizeof b, 0), 12);
    }
    // Handed over: iterating again yields nothing, and dropping the
    // ancillary leaves them open.
    EXPECT_EQ(decode(anc), "R[]");
    anc.clear();
    for (int fd : got) {
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        close(fd);
    }
    // Releases the peer from its final recv so that it can exit; finish() would otherwise have
    // nothing to collect. The tests below end the same way.
    ASSERT_EQ(write(p.ours, "x", 1), 1);
    EXPECT_EQ(py.finish().status, 0);
}

TEST(RecvWithAncillary, DescriptorsNeverIteratedAreClosed) {
    Pair p(SOCK_STREAM);
    // Five messages of three descriptors each.
    zel_test::PythonPeer py(PY_SEND_FDS, p.theirs, {"3", "5"});
    p.close_theirs();
    int before = zel_test::open_fd_count();
    std::vector<int> kept;
    for (int i = 0; i < 5; ++i) {
        alignas(8) u8 buf[64];
        // Declared inside the loop, so each round ends with its destructor, which closes the
        // descriptors nobody took.
        SocketAncillary anc(buf);
        std::string data;
        ASSERT_TRUE(receive(p.ours, &data, &anc).is_ok());
        EXPECT_EQ(data, "m" + std::to_string(i));
        if (i == 1) {
            // Take one of three; the others go with the ancillary.
            net::Messages m = anc.messages();
            // Takes the first of three. From then on the test owns that one, while the other two
            // remain with the ancillary.
            kept.push_back(m.next().value().value().scm_rights().next().value());
        }
        if (i == 2) {
            // A second receive into the same buffer first closes what the
            // first one left.
            ASSERT_EQ(write(p.ours, "", 0), 0);
        }
    }
    // Fifteen descriptors arrived and fourteen were closed; the one in kept accounts for the
    // difference.
    EXPECT_EQ(zel_test::open_fd_count(), before + 1);
    for (int fd : kept) close(fd);
    EXPECT_EQ(zel_test::open_fd_count(), before);
    ASSERT_EQ(write(p.ours, "x", 1), 1);
    EXPECT_EQ(py.finish().status, 0);
}

TEST(RecvWithAncillary, AReceiveIntoTheSameBufferClosesThePreviousOnes) {
    Pair p(SOCK_STREAM);
    zel_test::PythonPeer py(PY_SEND_FDS, p.theirs, {"2", "3"});
    p.close_theirs();
    int before = zel_test::open_fd_count();
    alignas(8) u8 buf[64];
    {
        // One ancillary serves all three rounds, unlike in the test above, so nothing is destroyed
        // between receives.
        SocketAncillary anc(buf);
        std::string data;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(receive(p.ours, &data, &anc).is_ok());
            EXPECT_EQ(data, "m" + std::to_string(i));
            // Stays at two over the baseline in each round. If a receive merely overwrote the
            // buffer, the count would go 2, 4, 6.
            EXPECT_EQ(zel_test::open_fd_count(), before + 2);
        }
        anc.clear();
        // Checked inside the block, so it is clear() that closes the last pair and not the
        // destructor.
        EXPECT_EQ(zel_test::open_fd_count(), before);
    }
    ASSERT_EQ(write(p.ours, "x", 1), 1);
    EXPECT_EQ(py.finish().status, 0);
}

TEST(RecvWithAncillary, TooSmallABufferSetsTruncated) {
#if ZEL_EMULATED
    GTEST_SKIP() << "qemu-user does not report MSG_CTRUNC";
#endif
    Pair p(SOCK_STREAM);
    zel_test::PythonPeer py(PY_SEND_FDS, p.theirs, {"4", "1"});
    p.close_theirs();
    int before = zel_test::open_fd_count();
    {
        // Room for two descriptors of four (24 bytes: header and 8).
        alignas(8) u8 buf[CMSG_SPACE(4)];
        // The buffer is sized for one descriptor, but CMSG_SPACE(4) pads the payload to 8 bytes
        // and the kernel uses that padding for a second one.
        SocketAncillary anc(buf);
        std::string data;
        auto r = receive(p.ours, &data, &anc);
        ASSERT_TRUE(r.is_ok());
        EXPECT_TRUE(anc.truncated());
        // The kernel closed the two that did not fit; those that did are
        // ours until the ancillary goes.
        EXPECT_EQ(zel_test::open_fd_count(), before + 2);
        net::Messages m = anc.messages();
        auto msg = m.next();
        ASSERT_TRUE(msg.is_some() && msg.value().is_ok());
        // remaining() counts without taking, so both descriptors still belong to the ancillary and
        // clear() closes them. Iterating here would leave the test to close them and break the
        // final count.
        EXPECT_EQ(msg.value().value().scm_rights().remaining(), 2u);
        EXPECT_TRUE(m.next().is_none());
        // Clearing clears the flag too.
        anc.clear();
        EXPECT_FALSE(anc.truncated());
    }
    EXPECT_EQ(zel_test::open_fd_count(), before);
    ASSERT_EQ(write(p.ours, "x", 1), 1);
    EXPECT_EQ(py.finish().status, 0);
}

TEST(RecvWithAncillary, CredentialsAndDatagramsFromAnUnboundSocket) {
    zel_test::TempDir dir;
    std::string path = dir / "dgram";
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    zel::io::IoResult<net::addr::SockaddrUn> rec =
        net::addr::sockaddr_un(zel::Bytes(reinterpret_cast<const u8*>(path.data()), path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&rec.value().addr), rec.value().len), 0);
    int one = 1;
    // Set before the peer starts. The peer attaches no credentials itself; the kernel fills them
    // in for a receiver that asks.
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one), 0);
    zel_test::PythonPeer py(
        "import os, socket, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
        "s.sendto(b'short', sys.argv[1])\n"
        "s.sendto(b'x' * 300, sys.argv[1])\n"
        "print(os.getpid(), os.getuid(), os.getgid())\n",
        -1, {path});
    // The peer can finish first because its two datagrams wait in the bound socket's queue. Its
    // printed ids are then at hand for the comparison.
    zel_test::PythonPeer::Outcome o = py.finish();
    ASSERT_EQ(o.status, 0);
    alignas(8) u8 buf[64];
    SocketAncillary anc(buf);
    std::string data;
    auto r = receive(fd, &data, &anc);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(data, "short");
    EXPECT_FALSE(r.value().truncated);
    // The sender never bound its socket, so the kernel has no address to report and the result is
    // the unnamed one.
    EXPECT_TRUE(r.value().addr.is_unnamed());
    EXPECT_EQ(text(zel::format<"{:?}">(r.value().addr)), "(unnamed)");
    std::string pid, uid, gid;
    {
        std::istringstream in(o.out);
        in >> pid >> uid >> gid;
    }
    EXPECT_EQ(decode(anc), "C[" + pid + ":" + uid + ":" + gid + ",]");
    // A datagram longer than the buffers: cut, and said so.
    r = receive(fd, &data, &anc);
    ASSERT_TRUE(r.is_ok());
    // The buffer in receive() holds 256 of the 300 bytes. A datagram is delivered once, so the
    // other 44 are lost and the flag is the only sign of it.
    EXPECT_EQ(data.size(), 256u);
    EXPECT_TRUE(r.value().truncated);
    close(fd);
}
