// peer_cred when the kernel's reply has another length than the record:
// this program's getsockopt stands in front of the C library's (the
// library calls it through its PLT) and shortens the reported length of
// SO_PEERCRED while leaving a stale errno behind.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/system/os/unix/net/net.hpp"

namespace {
int reply_len = -1;  // -1: the real reply
int calls = 0;
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}
}  // namespace

extern "C" int getsockopt(int fd, int level, int name, void* value, socklen_t* len) {
    using Fn = int (*)(int, int, int, void*, socklen_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getsockopt"));
    int r = real(fd, level, name, value, len);
    if (level == SOL_SOCKET && name == SO_PEERCRED) {
        ++calls;
        if (r == 0 && reply_len >= 0) {
            *len = static_cast<socklen_t>(reply_len);
            errno = EAGAIN;
        }
    }
    return r;
}

TEST(PeerCred, AReplyOfAnotherLengthIsItsOwnError) {
    auto p = zel::os::unix_::net::UnixStream::pair();
    ASSERT_TRUE(p.is_ok());
    const auto& s = p.value().first;
    ASSERT_TRUE(s.peer_cred().is_ok());
    ASSERT_EQ(calls, 1) << "the library's call did not come through this program's getsockopt";
    for (int len : {0, 4, 8, 11, 13}) {
        SCOPED_TRACE(len);
        reply_len = len;
        zel::io::IoResult<zel::os::unix_::net::UCred> c = s.peer_cred();
        ASSERT_TRUE(c.is_err());
        EXPECT_EQ(c.error().kind(), zel::io::ErrorKind::InvalidData);
        EXPECT_FALSE(c.error().raw_os_error().is_some());
        EXPECT_EQ(text(zel::format<"{}">(c.error())), "peer credentials of an unexpected length");
    }
    reply_len = 12;
    zel::io::IoResult<zel::os::unix_::net::UCred> ok = s.peer_cred();
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().pid.value(), getpid());
}
