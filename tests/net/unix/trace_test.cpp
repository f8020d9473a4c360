// The system calls behind the Unix-domain operations, as strace reports
// them for the probe: close-on-exec sockets, the record lengths (the
// terminating 0 counted), listen's backlog of -1, accept4 with
// SOCK_CLOEXEC, sends with MSG_NOSIGNAL, recvmsg with MSG_CMSG_CLOEXEC,
// the 12-byte SO_PEERCRED reply, the datagram send through write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/child.hpp"
#include "support/temp_dir.hpp"

// The probe runs once under strace, and the test then reads the resulting log. The patterns are
// searched for independently of each other, so the test pins each call's arguments and result, but
// not the order of the calls or how often they occur.
TEST(UnixTrace, TheCallsOfEachOperation) {
    if (ZEL_EMULATED) GTEST_SKIP() << "strace sees the emulator's calls, not the program's";
    ASSERT_EQ(zel_test::capture_output("command -v strace >/dev/null && echo yes"), "yes\n")
        << "strace is needed (tools/deps.sh test)";
    zel_test::TempDir dir;
    std::string log = zel_test::unique_temp_file("unix_strace");
    // The log goes to its own file through -o, which leaves standard output to the shell's echo.
    // strace exits with the status of the program it ran, so the expected "0\n" means that the
    // probe succeeded and printed nothing there itself.
    std::string cmd =
        "strace -f -qq -e trace=socket,socketpair,bind,listen,connect,accept4,sendto,sendmsg,recvfrom,"
        "recvmsg,getsockopt,setsockopt,write -o " +
        log + " " + zel_test::helper_path("net_unix_probe") + " '" + dir.path() + "'; echo $?";
    ASSERT_EQ(zel_test::capture_output(cmd), "0\n");
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(log.c_str());
    std::string t = ss.str();
    std::string l = dir.path() + "/l.sock", d = dir.path() + "/d.sock";
    // An address length is the 2-byte family, the path and its terminating 0: a 20-character path
    // gives 2 + 20 + 1 = 23.
    std::string llen = std::to_string(2 + l.size() + 1), dlen = std::to_string(2 + d.size() + 1);
    // In [110 => 2], 110 is the room offered, the size of sockaddr_un on Linux, and 2 the length
    // returned: the connecting socket has no name, so just the family comes back. [110 => 0] is a
    // datagram whose sender has no address.
    const std::string want[] = {
        "socket\\(AF_UNIX, SOCK_STREAM\\|SOCK_CLOEXEC, 0\\)",
        "bind\\(\\d+, \\{sa_family=AF_UNIX, sun_path=\"" + l + "\"\\}, " + llen + "\\)\\s+= 0",
        "listen\\(\\d+, -1\\)\\s+= 0",
        "connect\\(\\d+, \\{sa_family=AF_UNIX, sun_path=\"" + l + "\"\\}, " + llen + "\\)\\s+= 0",
        "accept4\\(\\d+, \\{sa_family=AF_UNIX\\}, \\[110 => 2\\], SOCK_CLOEXEC\\)",
        "getsockopt\\(\\d+, SOL_SOCKET, SO_PEERCRED, \\{pid=\\d+, uid=\\d+, gid=\\d+\\}, \\[12\\]\\)\\s+= 0",
        "sendto\\(\\d+, \"x\", 1, MSG_NOSIGNAL, NULL, 0\\)\\s+= 1",
        "recvmsg\\(\\d+, .*MSG_CMSG_CLOEXEC\\)\\s+= 1",
        "setsockopt\\(\\d+, SOL_SOCKET, SO_PASSCRED, \\[1\\], 4\\)\\s+= 0",
        "socket\\(AF_UNIX, SOCK_DGRAM\\|SOCK_CLOEXEC, 0\\)",
        "bind\\(\\d+, \\{sa_family=AF_UNIX, sun_path=\"" + d + "\"\\}, " + dlen + "\\)\\s+= 0",
        "sendto\\(\\d+, \"to\", 2, MSG_NOSIGNAL, \\{sa_family=AF_UNIX, sun_path=\"" + d + "\"\\}, " + dlen +
            "\\)\\s+= 2",
        "write\\(\\d+, \"send\", 4\\)\\s+= 4",
        "recvfrom\\(\\d+, \"to\", 8, 0, 0x[0-9a-f]+, \\[110 => 0\\]\\)\\s+= 2",
        "recvfrom\\(\\d+, \"send\", 8, MSG_PEEK, NULL, NULL\\)\\s+= 4",
        "socketpair\\(AF_UNIX, SOCK_DGRAM\\|SOCK_CLOEXEC, 0, \\[\\d+, \\d+\\]\\)\\s+= 0",
    };
    for (const std::string& w : want) EXPECT_TRUE(std::regex_search(t, std::regex(w))) << w << "\n" << t;
}
