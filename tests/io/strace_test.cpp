// The retry loops and the kernel-copy decisions as the kernel sees them:
// io_probe runs one scenario under strace, which injects errors into its
// system calls (under qemu-user too, which forwards the guest's calls).
// Reads and writes are injected only on the scenario's own file (-P), not
// on the loader's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace {

// Each test starts io_probe under strace through run_traced and checks three views of the same
// run: the key=value lines the probe reported, the log of system calls, and the files left on
// disk. Traced holds the first two with the exit code and error text, and offers searches over the
// log. DataFile and OutFile own temporary files and delete them at the end of their scope, so they
// must outlive the run and the later comparison. pattern and fnv repeat formulas found in the
// probe; if one side changes, the other must change with it.
struct Traced {
    std::map<std::string, std::string> report;
    std::string trace, err;
    int exit_code = -1;

    // Lines that hold both texts.
    int lines_with(const std::string& a, const std::string& b) const {
        int n = 0;
        std::istringstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
        return n;
    }
    // This counts occurrences in the text, not lines or calls, so callers include the opening
    // parenthesis or the arguments to pin down a call.
    int count(const std::string& needle) const {
        int n = 0;
        for (size_t at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + 1)) ++n;
        return n;
    }
    // A missing key gives a readable text instead of an exception, so a failed comparison names
    // the line the probe did not report.
    std::string operator[](const std::string& k) const {
        auto it = report.find(k);
        return it == report.end() ? "<missing " + k + ">" : it->second;
    }
};

// An empty TMPDIR counts as unset; otherwise the files would land in the root directory.
std::string temp_dir() {
    const char* d = getenv("TMPDIR");
    return d && *d ? d : "/tmp";
}

std::string temp_path(const std::string& tag) {
    std::string p = temp_dir() + "/zel_io_" + tag + "_XXXXXX";
    // mkstemp creates the file and overwrites the X characters in place, so p holds the real name
    // only after this call. The file stays behind, and the caller has to unlink it.
    int fd = mkstemp(p.data());
    close(fd);
    return p;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Traced run_traced(const std::vector<std::string>& strace_args, const std::vector<std::string>& probe_args) {
    std::string out = temp_path("strace");
    // The log goes to its own file with -o, so it does not mix with the error text that ends up in
    // err. Options must come before the probe's path, since strace takes the first other argument
    // as the program to run.
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-e", "signal=none", "-o", out};
    args.insert(args.end(), strace_args.begin(), strace_args.end());
    args.push_back(zel_test::helper_path("io_probe"));
    args.insert(args.end(), probe_args.begin(), probe_args.end());
    zel_test::ChildResult r = zel_test::run_child(args);
    Traced t;
    t.exit_code = r.exit_code();
    t.err = r.err_clean();
    std::istringstream rep(r.report);
    for (std::string line; std::getline(rep, line);) {
        auto eq = line.find('=');
        // The split is at the first equals sign, so a value may contain more of them; lines
        // without one are dropped.
        if (eq != std::string::npos) t.report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The log has to be read before the file is unlinked.
    t.trace = slurp(out);
    unlink(out.c_str());
    return t;
}

// The term i / 256 keeps neighbouring blocks of 256 bytes from being equal: byte 0 is 0, but byte
// 256 is 13 * 256 + 1, which wraps to 1. Data shifted by a whole block therefore shows up.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 256);
    return s;
}

unsigned long long fnv(const std::string& s) {
    unsigned long long h = 1469598103934665603ull;
    // Going through unsigned char keeps bytes above 127 from being sign-extended, which would give
    // another hash than the probe's u8 loop.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

struct DataFile {
    std::string path;
    std::string data;
    explicit DataFile(size_t n) : path(temp_path("data")), data(pattern(n)) {
        // The temporary stream is closed at the end of this statement, so the whole content is in
        // the file before the probe opens it.
        std::ofstream(path, std::ios::binary) << data;
    }
    ~DataFile() { unlink(path.c_str()); }
};

// The file exists but is empty. The probe opens it with O_TRUNC, so one OutFile can serve several
// runs.
struct OutFile {
    std::string path = temp_path("out");
    ~OutFile() { unlink(path.c_str()); }
};

TEST(StraceRetry, ReadToEndRetriesInterruptionsAndLosesNothing) {
    DataFile f(100000);
    // The forms select different calls: 1..3 fails the first three in a row, 2+2 fails the second
    // and every second one after it, and 5 fails just the fifth.
    for (const char* when : {"1..3", "2+2", "5"}) {
        Traced t =
            run_traced({"-P", f.path, "-e", "trace=read", "-e", std::string("inject=read:error=EINTR:when=") + when},
                       {"read_to_end", f.path});
        ASSERT_EQ(t.exit_code, 0) << t.err;
        EXPECT_GE(t.count("EINTR (Interrupted system call) (INJECTED)"), 1) << when;
        EXPECT_EQ(t["n"], "100000") << when;
        EXPECT_EQ(t["sum"], std::to_string(fnv(f.data))) << when;
    }
}

TEST(StraceRetry, ReadToEndKeepsWhatCameBeforeAnError) {
    DataFile f(100000);
    // The probe's 32 bytes, then windows of 32, 64, ... 512 as the vector
    // doubles: 1024 bytes before the seventh read on the file fails.
    Traced t =
        run_traced({"-P", f.path, "-e", "trace=read", "-e", "inject=read:error=EIO:when=7"}, {"read_to_end", f.path});
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t["error"], "5");
    EXPECT_EQ(t["len"], "1024");
    // Hashing the first 1024 bytes of the file shows that the bytes kept are its beginning, not
    // merely the right number of bytes.
    EXPECT_EQ(t["sum"], std::to_string(fnv(f.data.substr(0, 1024))));
}

TEST(StraceRetry, WriteAllRetriesAndWritesNothingTwice) {
    OutFile o;
    std::string data = pattern(3 << 20);
    // An injected call never reaches the kernel, so nothing was written and the same bytes must be
    // offered again. With 1+2 the odd-numbered calls fail, so a retry follows directly on each
    // failure.
    for (const char* inject : {"inject=write:error=EINTR:when=1", "inject=write:error=EINTR:when=1+2"}) {
        Traced t = run_traced({"-P", o.path, "-e", "trace=write", "-e", inject},
                              {"write_all", o.path, std::to_string(data.size())});
        ASSERT_EQ(t.exit_code, 0) << t.err;
        EXPECT_EQ(t["result"], "0") << inject;
        EXPECT_GE(t.count("(INJECTED)"), 1);
        std::string got = slurp(o.path);
        EXPECT_EQ(got.size(), data.size()) << inject;
        // Comparing inside EXPECT_TRUE keeps 3 MiB of binary data out of the failure message.
        EXPECT_TRUE(got == data) << inject;
    }
    // A real error ends the loop with it.
    Traced t =
        run_traced({"-P", o.path, "-e", "trace=write", "-e", "inject=write:error=ENOSPC"}, {"write_all", o.path, "10"});
    EXPECT_EQ(t["result"], "28");
}

// copy_regular_files twice per run; each run is a fresh process, so the
// process-wide state starts unknown.
TEST(StraceKernelCopy, CopyFileRangeDecisions) {
    const std::string N = "100000";
    // Outcomes read kind:bytes:errno, and states read copy_file_range:splice:sendfile, where the
    // first number is 2 for available and 1 for unavailable. An undisturbed round takes two calls,
    // one that moves 100000 bytes and one that returns 0, so two rounds make 4. After a single
    // EPERM it is the failed call, one probe and two calls of the second round, again 4. EXDEV
    // needs no probe, which leaves 3. When the probe fails too, the second round makes no call and
    // the total stays 2.
    struct Case {
        const char* name;
        std::string inject;  // empty: none
        std::string outcome1, state1, outcome2;
        int calls;   // copy_file_range calls seen, probe included
        int probes;  // calls with both descriptors -1
    } cases[] = {
        {"plain", "", "done:" + N + ":0", "2:1:1", "done:" + N + ":0", 4, 0},
        {"EPERM once: the probe says the call exists", "error=EPERM:when=1", "fallback:0:0", "2:1:1",
         "done:" + N + ":0", 4, 1},
        {"EOPNOTSUPP once", "error=EOPNOTSUPP:when=1", "fallback:0:0", "2:1:1", "done:" + N + ":0", 4, 1},
        {"ENOSYS always: unavailable, never tried again", "error=ENOSYS", "fallback:0:0", "1:1:1", "fallback:0:0", 2,
         1},
        {"EPERM always (a sandbox)", "error=EPERM", "fallback:0:0", "1:1:1", "fallback:0:0", 2, 1},
        {"EXDEV: exists, not for these files", "error=EXDEV:when=1", "fallback:0:0", "2:1:1", "done:" + N + ":0", 3, 0},
        {"EBADF first", "error=EBADF:when=1", "fallback:0:0", "2:1:1", "done:" + N + ":0", 3, 0},
        {"EOVERFLOW after bytes", "error=EOVERFLOW:when=2", "fallback:" + N + ":0", "2:1:1", "done:" + N + ":0", 4, 0},
        {"EINVAL after bytes", "error=EINVAL:when=2", "failed:" + N + ":22", "2:1:1", "done:" + N + ":0", 4, 0},
        {"EIO after bytes", "error=EIO:when=2", "failed:" + N + ":5", "2:1:1", "done:" + N + ":0", 4, 0},
        {"EPERM after bytes", "error=EPERM:when=2", "failed:" + N + ":1", "2:1:1", "done:" + N + ":0", 4, 0},
    };
    DataFile f(100000);
    for (const Case& c : cases) {
        OutFile o;
        // There is no -P here: the availability probe passes -1 for both descriptors and names no
        // file, so a path filter would hide it from the log and from the injection.
        std::vector<std::string> sargs = {"-e", "trace=copy_file_range"};
        if (!c.inject.empty()) sargs.insert(sargs.end(), {"-e", "inject=copy_file_range:" + c.inject});
        Traced t = run_traced(sargs, {"cfr", f.path, o.path, "2"});
        ASSERT_EQ(t.exit_code, 0) << c.name << "\n" << t.err;
        EXPECT_EQ(t["outcome1"], c.outcome1) << c.name;
        EXPECT_EQ(t["state1"], c.state1) << c.name;
        EXPECT_EQ(t["outcome2"], c.outcome2) << c.name;
        EXPECT_EQ(t.count("copy_file_range("), c.calls) << c.name << "\n" << t.trace;
        EXPECT_EQ(t.count("copy_file_range(-1, NULL, -1, NULL, 1, 0)"), c.probes) << c.name << "\n" << t.trace;
        if (c.probes) {
            // The probe has one of three answers. Once a when=1 injection is used up, the kernel
            // itself says EBADF, which proves the call exists; a lasting injection gives ENOSYS or
            // EPERM instead. Those two must carry the INJECTED mark, so a kernel that really lacks
            // the call does not pass. Exactly one may match.
            EXPECT_EQ(
                t.count("copy_file_range(-1, NULL, -1, NULL, 1, 0) = -1 EBADF") +
                    t.count(
                        "copy_file_range(-1, NULL, -1, NULL, 1, 0) = -1 ENOSYS (Function not implemented) (INJECTED)") +
                    t.count(
                        "copy_file_range(-1, NULL, -1, NULL, 1, 0) = -1 EPERM (Operation not permitted) (INJECTED)"),
                1)
                << t.trace;
        }
    }
}

TEST(StraceKernelCopy, SpliceAndSendfileDecisions) {
    const std::string N = "10000";
    // The state's last two numbers are the splice and sendfile flags. EPERM or ENOSYS on the first
    // call clears only the flag of the call that failed, and the second round then makes no system
    // call, hence a total of 1. EINVAL on the first call leaves the flag set, so one failed call
    // and two good ones make 3. EOVERFLOW after bytes have moved is treated differently: sendfile
    // falls back and passes on the 10000 bytes already copied, while splice fails with 75.
    struct Case {
        const char* name;
        const char* mode;  // splice or sendfile
        std::string inject;
        std::string outcome1, state1, outcome2;
        int calls;
    } cases[] = {
        {"splice plain", "splice", "", "done:" + N + ":0", "0:1:1", "done:" + N + ":0", 4},
        {"splice EPERM: never again", "splice", "error=EPERM:when=1", "fallback:0:0", "0:0:1", "fallback:0:0", 1},
        {"splice ENOSYS", "splice", "error=ENOSYS:when=1", "fallback:0:0", "0:0:1", "fallback:0:0", 1},
        {"splice EINVAL first: these descriptors only", "splice", "error=EINVAL:when=1", "fallback:0:0", "0:1:1",
         "done:" + N + ":0", 3},
        // Outside state (another thread changing the target's flags) can
        // make it fail after bytes moved: a failure with the count.
        {"splice EINVAL after bytes", "splice", "error=EINVAL:when=2", "failed:" + N + ":22", "0:1:1",
         "done:" + N + ":0", 4},
        {"splice EOVERFLOW after bytes", "splice", "error=EOVERFLOW:when=2", "failed:" + N + ":75", "0:1:1",
         "done:" + N + ":0", 4},
        {"splice EIO after bytes", "splice", "error=EIO:when=2", "failed:" + N + ":5", "0:1:1", "done:" + N + ":0", 4},
        {"sendfile plain", "sendfile", "", "done:" + N + ":0", "0:1:1", "done:" + N + ":0", 4},
        {"sendfile ENOSYS: never again", "sendfile", "error=ENOSYS:when=1", "fallback:0:0", "0:1:0", "fallback:0:0", 1},
        {"sendfile EOVERFLOW after bytes", "sendfile", "error=EOVERFLOW:when=2", "fallback:" + N + ":0", "0:1:1",
         "done:" + N + ":0", 4},
        {"sendfile EINVAL after bytes", "sendfile", "error=EINVAL:when=2", "failed:" + N + ":22", "0:1:1",
         "done:" + N + ":0", 4},
    };
    // The probe empties its pipe only after the copy has returned, so the file must fit into the
    // pipe at once. 10000 bytes do, against the usual Linux capacity of 64 KiB; a file larger than
    // the pipe would block the run.
    DataFile f(10000);
    for (const Case& c : cases) {
        OutFile o;
        std::string call = std::string(c.mode) == "splice" ? "splice" : "sendfile";
        std::vector<std::string> sargs = {"-e", "trace=" + call};
        if (!c.inject.empty()) sargs.insert(sargs.end(), {"-e", "inject=" + call + ":" + c.inject});
        std::vector<std::string> pargs = {c.mode, f.path};
        // Only the sendfile scenario takes a target file, as splice writes into the probe's own
        // pipe. The probe checks the number of arguments and exits with 2 if it is wrong.
        if (call == "sendfile") pargs.push_back(o.path);
        pargs.push_back("2");
        Traced t = run_traced(sargs, pargs);
        ASSERT_EQ(t.exit_code, 0) << c.name << "\n" << t.err;
        EXPECT_EQ(t["outcome1"], c.outcome1) << c.name;
        // The copy_file_range state is untouched by these.
        EXPECT_EQ(t["state1"], c.state1) << c.name;
        EXPECT_EQ(t["outcome2"], c.outcome2) << c.name;
        EXPECT_EQ(t.count(call + "("), c.calls) << c.name << "\n" << t.trace;
    }
}

// EPERM after bytes moved cannot come from these descriptors: an internal
// error.
TEST(StraceKernelCopy, SpliceRefusedAfterBytesPanics) {
    DataFile f(10000);
    // The first splice moves all 10000 bytes and the second, which would have found the end, is
    // refused.
    Traced t = run_traced({"-e", "trace=splice", "-e", "inject=splice:error=EPERM:when=2"}, {"splice", f.path, "1"});
    EXPECT_NE(t.exit_code, 0);
    // A nonzero exit code alone could also come from bad arguments, so the panic's text is checked
    // as well.
    EXPECT_NE(t.err.find("splice or sendfile refused after bytes were copied"), std::string::npos) << t.err;
}

TEST(StraceKernelCopy, CopyFdsFallsBackStepByStep) {
    DataFile f(300000);
    // The name and the result must stand on the same log line. In the first two rows one call
    // moves the whole file. In the last, full buffers of 8192 bytes identify the loop: 300000 is
    // 36 of them and a rest of 5088.
    struct Case {
        const char* name;
        std::vector<std::string> injects;
        const char* used;    // a call the copy must have made successfully,
        const char* result;  // with this result
    } cases[] = {
        {"interrupted copy_file_range continues",
         {"inject=copy_file_range:error=EINTR:when=1"},
         "copy_file_range(",
         "= 300000"},
        {"no copy_file_range: sendfile", {"inject=copy_file_range:error=ENOSYS"}, "sendfile(", "= 300000"},
        {"neither: the read/write loop",
         {"inject=copy_file_range:error=ENOSYS", "inject=sendfile:error=ENOSYS"},
         "write(",
         "= 8192"},
    };
    for (const Case& c : cases) {
        OutFile o;
        std::vector<std::string> sargs = {"-e",  "trace=copy_file_range,sendfile,splice,read,write", "-P", f.path, "-P",
                                          o.path};
        // Each injection gets its own -e, so two calls can be made to fail in the same run.
        for (const std::string& i : c.injects) sargs.insert(sargs.end(), {"-e", i});
        Traced t = run_traced(sargs, {"copy_fds", f.path, o.path});
        ASSERT_EQ(t.exit_code, 0) << c.name << "\n" << t.err;
        EXPECT_EQ(t["n"], "300000") << c.name << "\n" << t.trace;
        EXPECT_GE(t.lines_with(c.used, c.result), 1) << c.name << "\n" << t.trace;
        // The count and the log cannot show where the bytes landed; comparing the whole file
        // proves that no step repeated or skipped a part when it took over.
        EXPECT_TRUE(slurp(o.path) == f.data) << c.name;
    }
}

}  // namespace
