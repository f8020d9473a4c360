// The program-facing builder: output, status and spawn of real children,
// with Python's subprocess as the oracle of what the same child prints and
// how it ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <string>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/process/command.hpp"

namespace {

std::string text_of(const zel::io::Error& e) {
    zel::string::String s = zel::format<"{}">(e);
    return std::string(s.as_str().chars, s.as_str().len);
}
std::string text(const zel::vec::Vec<zel::u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

// What Python's subprocess makes of the same command: stdout, stderr and
// the return code (negative: killed by that signal).
std::string python_run(const std::string& script) {
    std::string cmd =
        "python3 -c 'import subprocess,sys\n"
        "r = subprocess.run([\"sh\", \"-c\", sys.argv[1]], capture_output=True, stdin=subprocess.DEVNULL)\n"
        "sys.stdout.write(repr((r.stdout, r.stderr, r.returncode)))' '" +
        script + "'";
    return zel_test::capture_output(cmd);
}
std::string py_bytes(const std::string& s) {
    std::string r = "b'";
    for (unsigned char ch : s) {
        if (ch == '\n') r += "\\n";
        else if (ch == '\'') r += "\\'";
        else if (ch == '\\') r += "\\\\";
        else r += static_cast<char>(ch);
    }
    return r + "'";
}

TEST(CommandFront, OutputMatchesPythonSubprocess) {
    const char* scripts[] = {
        "echo out; echo err >&2; exit 3",
        "printf a; printf b >&2",
        "kill -TERM $$",
        "read x || echo stdin-closed",
        // More than a pipe holds on both streams at once.
        "head -c 200000 /dev/zero | tr \"\\\\0\" x; head -c 150000 /dev/zero | tr \"\\\\0\" y >&2",
    };
    for (const char* script : scripts) {
        zel::io::IoResult<zel::process::Output> o =
            zel::process::Command("sh").arg("-c").arg(zel::Str(script, strlen(script))).output();
        ASSERT_TRUE(o.is_ok()) << script;
        const zel::process::Output& out = o.value();
        int code = out.status.code().is_some() ? out.status.code().value() : -out.status.signal().value();
        std::string ours =
            "(" + py_bytes(text(out.stdout_)) + ", " + py_bytes(text(out.stderr_)) + ", " + std::to_string(code) + ")";
        std::string theirs = python_run(script);
        if (ours.size() > 400) {
            EXPECT_EQ(ours.size(), theirs.size()) << script;
            EXPECT_TRUE(ours == theirs) << script;
        } else {
            EXPECT_EQ(ours, theirs) << script;
        }
    }
}

TEST(CommandFront, StatusAndSpawn) {
    zel::io::IoResult<zel::process::ExitStatus> s =
        zel::process::Command("sh").args(zel::Str("-c"), zel::Str("exit 7")).status();
    ASSERT_TRUE(s.is_ok());
    EXPECT_FALSE(s.value().success());
    EXPECT_EQ(s.value().code().value(), 7);
    EXPECT_TRUE(zel::process::Command("true").status().value().success());

    // A child reading its stdin pipe: written, closed by wait, echoed.
    zel::process::Command cat("cat");
    cat.stdin_(zel::process::Stdio::piped()).stdout_(zel::process::Stdio::piped());
    zel::io::IoResult<zel::process::Child> c = cat.spawn();
    ASSERT_TRUE(c.is_ok());
    zel::process::Child& child = c.value();
    EXPECT_GT(child.id(), 0u);
    ASSERT_TRUE(child.stdin_.value().write(zel::Bytes(reinterpret_cast<const zel::u8*>("ping"), 4)).is_ok());
    zel::io::IoResult<zel::process::Output> o = child.wait_with_output();
    ASSERT_TRUE(o.is_ok());
    EXPECT_EQ(text(o.value().stdout_), "ping");
    EXPECT_TRUE(o.value().status.success());

    zel::io::IoResult<zel::process::Output> missing = zel::process::Command("zel-no-such-program").output();
    if (ZEL_EMULATED) {
        // qemu-user's posix_spawn cannot report the exec failure: the child exits 127.
        ASSERT_TRUE(missing.is_ok());
        EXPECT_EQ(missing.value().status.code().value(), 127);
    } else {
        ASSERT_TRUE(missing.is_err());
        EXPECT_EQ(missing.error().kind(), zel::io::ErrorKind::NotFound);
    }
}

TEST(CommandFront, ProcessDescriptor) {
    zel::io::IoResult<zel::process::Child> plain = zel::process::Command("true").spawn();
    ASSERT_TRUE(plain.is_ok());
    zel::io::IoResult<const zel::sys::process::unix_::pidfd::PidFd*> none = plain.value().pidfd();
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(text_of(none.error()), "no pidfd was created.");
    EXPECT_EQ(none.error().kind(), zel::io::ErrorKind::Uncategorized);
    EXPECT_TRUE(plain.value().wait().value().success());

    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user passes no message with an empty data part, so no descriptor arrives";
    zel::io::IoResult<zel::process::Child> c =
        zel::process::Command("sh").arg("-c").arg("exit 4").create_pidfd(true).spawn();
    ASSERT_TRUE(c.is_ok());
    zel::io::IoResult<const zel::sys::process::unix_::pidfd::PidFd*> fd = c.value().pidfd();
    ASSERT_TRUE(fd.is_ok());
    zel::io::IoResult<zel::i32> pid = fd.value()->pid();
    ASSERT_TRUE(pid.is_ok());
    EXPECT_EQ(static_cast<zel::u32>(pid.value()), c.value().id());
    EXPECT_EQ(c.value().wait().value().code().value(), 4);
}

}  // namespace
