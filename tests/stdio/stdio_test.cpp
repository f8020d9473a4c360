// The standard streams from outside: stdio_probe is started with its
// descriptors set up here, and what reaches them (and, under strace, the
// shape of the write calls) is checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/child.hpp"

using zel_test::ChildResult;
using zel_test::helper_path;
using zel_test::run_child;
using zel_test::unique_temp_file;

namespace {

// Runs the helper once per scenario and compares the text on its streams, its exit code and the
// findings it reported. probe starts it directly, with an optional setup that rearranges
// descriptors first; traced_writes starts it under strace and turns the trace into a list of write
// calls. parse splits a report line at its first '=', so "in_fd=0 in_file=1" gives the key "in_fd"
// with the value "0 in_file=1". A line without '=' becomes a key with an empty value, and a
// repeated key keeps its last value.
std::map<std::string, std::string> parse(const std::string& report) {
    std::map<std::string, std::string> kv;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        kv[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return kv;
}

ChildResult probe(const std::string& mode, const std::function<void()>& setup = {}) {
    return run_child({helper_path("stdio_probe"), mode}, setup);
}

// Standard error onto the standard output pipe, so both streams' order
// shows in one text.
void merge_err_into_out() { dup2(1, 2); }

// For a writev call fd is -1, data is the whole trace line and result is 0, so such a call upsets
// the expected lists instead of passing unseen.
struct Write {
    int fd;
    std::string data;  // as strace quotes it
    long result;
};

// The write and writev calls on descriptors 1 and 2.
std::vector<Write> traced_writes(const std::string& mode, ChildResult* r, const std::function<void()>& setup = {}) {
    std::string out = unique_temp_file("stdio_strace_" + mode);
    EXPECT_FALSE(out.empty()) << "cannot make a file for the trace: " << strerror(errno);
    *r = run_child({"/usr/bin/strace", "-f", "-qq", "-e", "trace=write,writev", "-e", "signal=none", "-s", "4096", "-o",
                    out, helper_path("stdio_probe"), mode},
                   setup);
    std::ifstream in(out);
    std::vector<Write> w;
    static const std::regex write_re(R"(^(?:\d+\s+)?write\(([12]), \"(.*)\"\.*, \d+\)\s+= (-?\d+).*$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, write_re)) w.push_back({std::stoi(m[1]), m[2], std::stol(m[3])});
        else if (line.find("writev(1") != std::string::npos || line.find("writev(2") != std::string::npos)
            w.push_back({-1, line, 0});
    }
    std::remove(out.c_str());
    return w;
}

// ------------------------------------------------------------ output text
TEST(Stdout, LinesAndUnterminatedTextReachTheDescriptor) {
    struct Case {
        const char* mode;
        std::string out;
    } cases[] = {
        {"lines", "line 1\nline 2\nline 3\n"},
        // No final line feed: the runtime's cleanup flushes, after main
        // returned and through process::exit.
        {"no-eol", "abc"},
        {"no-eol-exit", "abc"},
        {"buffer", std::string(1000, 'a') + std::string(100, 'b')},
    };
    for (const Case& c : cases) {
        ChildResult r = probe(c.mode);
        EXPECT_EQ(r.exit_code(), 0) << c.mode << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.mode;
    }
}

TEST(Stdout, PrintsReachAPipeInOrderAcrossBothStreams) {
    // Both descriptors feed one pipe, so the order holds only if each line of standard output
    // leaves before the next print to standard error.
    ChildResult r = probe("mixed", merge_err_into_out);
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "out 1\nerr 1\nout 2\nerr 2\nout 3\n");
}

TEST(Stdout, ClosedDescriptorsDiscardOutputSilently) {
    for (const char* mode : {"closed-out", "closed-err"}) {
        ChildResult r = probe(mode);
        EXPECT_EQ(r.exit_code(), 0) << mode << ": " << r.err;
        // A missing key reads as an empty string, so a probe that died before reporting fails here
        // too.
        EXPECT_EQ(parse(r.report)["printed"], "1") << mode;
        EXPECT_EQ(r.err_clean(), "") << mode;
    }
}

TEST(Stdout, PrintingFromInsideAPrintReentersTheLock) {
    ChildResult r = probe("nested");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "[innerX]\n");
    EXPECT_EQ(parse(r.report)["nested_count"], "2");
}

TEST(Stdout, BrokenPipePanicsNamingTheStreamAndTheError) {
    // The read end is closed before the program starts, so its first write to descriptor 1 finds
    // no reader. Exit code 120 tells a failed setup from the 101 expected below.
    ChildResult r = probe("broken-pipe", [] {
        int p[2];
        if (pipe(p) != 0) _exit(120);
        close(p[0]);
        dup2(p[1], 1);
        close(p[1]);
    });
    // A panic out of main: the runtime's exit code for it, not a signal.
    EXPECT_EQ(r.exit_code(), 101) << r.err;
    // count is used because reading with [] would give an empty string for a key that was never
    // reported.
    EXPECT_EQ(parse(r.report).count("returned"), 0u);
    std::string text =
        std::string("failed printing to stdout: ") + strerror(EPIPE) + " (os error " + std::to_string(EPIPE) + ")";
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- capture
TEST(Capture, PrintsOfTheInstallingThreadGoToTheSink) {
    ChildResult r = probe("capture");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["before_empty"], "1");
    EXPECT_EQ(kv["back_is_sink"], "1");
    EXPECT_EQ(kv["sink"], "captured 1|captured 2|");
    // The other thread and the prints after removing the sink are not
    // captured.
    EXPECT_EQ(r.out, "other thread\nafter\n");
    EXPECT_EQ(r.err_clean(), "");
}

// ------------------------------------------------------- descriptors
TEST(TakeFd, StdoutFlushesThenLeavesDevNullBehind) {
    ChildResult r = probe("take-stdout");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["fd1"], "null");
    EXPECT_EQ(kv["taken"], "other cloexec");
    // "buffered" precedes "+after" only if the flush came before the descriptor was handed over,
    // and "to null" must be absent.
    EXPECT_EQ(r.out, "buffered+after");
}

TEST(TakeFd, ClosedStandardDescriptorStaysOpenOnDevNull) {
    ChildResult r = probe("take-closed");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    for (int fd = 0; fd < 3; ++fd) {
        std::string n = std::to_string(fd);
        EXPECT_EQ(kv["ok" + n], "1") << fd;
        EXPECT_EQ(kv["fd" + n], "null") << fd;
        // With the original closed there is no pipe to hand over, so the taken descriptor is the
        // null device as well, but close-on-exec, unlike the standard one.
        EXPECT_EQ(kv["taken" + n], "null cloexec") << fd;
    }
}

TEST(ReplaceStdioFd, SourceOntoItselfKeepsTheTargetOpen) {
    ChildResult r = probe("replace");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["same_ok"], "1");
    // Closing the source after the move would have closed descriptor 1 itself and given "closed".
    EXPECT_EQ(kv["same_fd1"], "other");
    EXPECT_EQ(kv["moved_ok"], "1");
    EXPECT_EQ(kv["fd2"], "null");
    EXPECT_EQ(kv["source"], "closed");
}

// ------------------------------------------------------------------ stdin
TEST(Stdin, ReadLineFromAPipeThenEndOfInput) {
    // The 12 bytes are 6 for "first" with its line feed and 6 for "second". They fit in the pipe,
    // so writing before anyone reads does not block.
    ChildResult r = probe("stdin-lines", [] {
        int p[2];
        if (pipe(p) != 0) _exit(120);
        (void)!write(p[1], "first\nsecond", 12);
        // While a write end stays open the reader never sees the end of input, so the third read
        // would hang.
        close(p[1]);
        dup2(p[0], 0);
        close(p[0]);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["line0"], "6:first|");
    EXPECT_EQ(kv["line1"], "6:second");
    EXPECT_EQ(kv["line2"], "0:");
}

TEST(Stdin, LinesWithoutTheirEndsAndInvalidTextAsAnError) {
    // The 14 bytes are 3 for "a" with CR LF, 6 for the line with the invalid byte, 1 for the empty
    // line and 4 for "last".
    ChildResult r = probe("stdin-iter", [] {
        int p[2];
        if (pipe(p) != 0) _exit(120);
        (void)!write(p[1], "a\r\nbad \xff\n\nlast", 14);
        close(p[1]);
        dup2(p[0], 0);
        close(p[0]);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["line0"], "a");
    EXPECT_EQ(kv["line1"], "error:stream did not contain valid UTF-8");
    EXPECT_EQ(kv["line2"], "");
    EXPECT_EQ(kv["line3"], "last");
    // The count also proves that the empty third line was reported, as a missing key would read as
    // empty too.
    EXPECT_EQ(kv["count"], "4");
}

TEST(Stdin, LockedStreamsReportTheirDescriptorsForCopies) {
    ChildResult r = probe("copy-props", [] {
        int fd = memfd_create("stdin", 0);  // a regular file without a name
        if (fd < 0) _exit(120);
        (void)!write(fd, "data", 4);
        // The duplicate shares the file offset, so without this the program would start at the end
        // of the data.
        lseek(fd, 0, SEEK_SET);
        dup2(fd, 0);
        close(fd);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["in_fd"], "0 in_file=1");    // a regular file with a length
    EXPECT_EQ(kv["out_fd"], "1 out_fifo=1");  // the test's pipe
}

TEST(Stdin, ClosedDescriptorIsAnEmptyInput) {
    ChildResult r = probe("closed-in");
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto kv = parse(r.report);
    EXPECT_EQ(kv["read_line"], "0");
    EXPECT_EQ(kv["exact"], "failed to fill whole buffer");
}

// ----------------------------------------------------------- call shapes
TEST(WriteCalls, OneWritePerCompleteLine) {
    ChildResult r;
    auto w = traced_writes("lines", &r);
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    ASSERT_EQ(w.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i].fd, 1);
        // Backslash and n are two characters here, as strace escapes the line feed.
        EXPECT_EQ(w[i].data, "line " + std::to_string(i + 1) + "\\n");
    }
}

TEST(WriteCalls, StdoutBuffersUpTo1024Bytes) {
    struct Case {
        const char* mode;
        std::vector<size_t> sizes;
    } cases[] = {
        // 1000 fit; the next 100 do not, so the 1000 leave first, and the
        // 100 at exit.
        {"buffer", {1000, 100}},
        // Larger than the buffer: straight through.
        {"big", {2000}},
        // Held until exit.
        {"no-eol", {3}},
    };
    for (const Case& c : cases) {
        ChildResult r;
        auto w = traced_writes(c.mode, &r);
        ASSERT_EQ(r.exit_code(), 0) << c.mode << ": " << r.err;
        ASSERT_EQ(w.size(), c.sizes.size()) << c.mode;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].fd, 1) << c.mode;
            // The length of the quoted text equals the number of bytes written because these modes
            // print plain letters only.
            EXPECT_EQ(w[i].data.size(), c.sizes[i]) << c.mode;
        }
    }
}

TEST(WriteCalls, StderrIsUnbuffered) {
    ChildResult r;
    auto w = traced_writes("unbuffered-err", &r);
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    // Each piece of the request leaves as it is formatted.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].fd, 2);
    EXPECT_EQ(w[0].data, "ab");
    EXPECT_EQ(w[1].data, "-");
    EXPECT_EQ(w[2].data, "cd");
    // strace writes its trace to a file, so standard error holds just the program's text.
    EXPECT_EQ(r.err, "ab-cd");
}

}  // namespace
