// Metadata by path and of open files against Python's os.stat, os.lstat
// and os.fstat (and stat(1) for the birth time), with statx and with the
// stat family when strace refuses statx; the mode's rendering against
// stat.filemode; permissions, times and advisory locks against the kernel
// and a competing Python process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/fs/fs.hpp"

// PyLocker hands this to posix_spawnp, so the Python child runs with the test's own environment.
extern char** environ;

namespace {

using zel::u32;
using zel::u64;
using zel::u8;
using zel::io::IoResult;

std::string text(const zel::string::String& s) { return std::string(s.as_str().chars, s.len()); }
// Debug form, as opposed to display() below, which gives the plain form. Several types here print
// differently in the two.
template <typename T> std::string debug(const T& v) { return text(zel::format<"{:?}">(v)); }
std::string display(const zel::io::Error& e) { return text(zel::format<"{}">(e)); }
// Takes the length from the string, so the paths with a trailing NUL used further down arrive
// whole.
zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const u8*>(s.data()), s.size()));
}

std::string run_capture(const std::string& cmd) { return zel_test::capture_output(cmd); }

// Splits at the first '=' only, so a value may contain more of them. Lines without one are dropped
// and a repeated key keeps its last value. It reads both the probe's report and Python's output,
// which makes the two maps directly comparable.
std::map<std::string, std::string> parse(const std::string& report) {
    std::map<std::string, std::string> m;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

using zel_test::TempDir;

// Python's view of the same paths, in the probe's line format.
const char* PY_STAT = R"PY(
import os, sys
def line(key, f):
    try:
        s = f()
    except OSError as e:
        print("%s=err:%d" % (key, e.errno)); return
    m = divmod(s.st_mtime_ns, 10**9); a = divmod(s.st_atime_ns, 10**9)
    print("%s=%d %d %o %d %d %d %d %d %d m%d.%d a%d.%d" % (key, s.st_dev, s.st_ino, s.st_mode, s.st_nlink,
          s.st_uid, s.st_gid, s.st_rdev, s.st_size, s.st_blocks, m[0], m[1], a[0], a[1]))
def fstat(p):
    fd = os.open(p, os.O_PATH)
    try: return os.fstat(fd)
    finally: os.close(fd)
for i, p in enumerate(sys.argv[1:]):
    line("stat%d" % i, lambda: os.stat(p))
    line("lstat%d" % i, lambda: os.lstat(p))
    line("fstat%d" % i, lambda: fstat(p))
)PY";

// One entry of each kind the queries must tell apart. The position in paths becomes the number in
// the report keys on both sides: 0 is the file, 2 the link, 5 the missing name. Adding a path in
// the middle shifts the keys after it, for the probe and Python alike.
struct Fixture {
    TempDir t;
    std::vector<std::string> paths;
    Fixture() {
        std::string file = t.write("file", "twelve bytes");
        std::filesystem::create_directory(t / "dir");
        std::filesystem::create_symlink(file, t / "link");
        std::filesystem::create_symlink(t / "nowhere", t / "dangling");
        mkfifo((t / "fifo").c_str(), 0640);
        // Not listed in paths: it is here to raise the file's link count to 2, so that nlink is
        // compared on something other than 1.
        std::filesystem::create_hard_link(file, t / "hard");
        paths = {file, t / "dir", t / "link", t / "dangling", t / "fifo", t / "missing"};
        // Access times after modification times and recent: relatime moves
        // them no more, not even when a link is followed.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // utimensat takes the access time first and the modification time second, here 100 seconds
        // earlier.
        struct timespec ts[2] = {now, {now.tv_sec - 100, 0}};
        // Without the no-follow flag the links would pass the times on to their targets, and the
        // dangling one would fail. The result is not checked because the last path is missing on
        // purpose.
        for (const std::string& p : paths) utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // Each path is put in single quotes for the shell, so the paths themselves must not contain
    // one.
    std::string args() const {
        std::string a;
        for (const std::string& p : paths) a += " '" + p + "'";
        return a;
    }
};

// Runs the probe behind an optional command prefix; an empty prefix starts it directly. The
// results come from the report and not from standard output. A failing exit code is recorded with
// EXPECT because gtest's fatal assertions can't be used in a function that returns a value.
std::map<std::string, std::string> probe(const std::vector<std::string>& strace, const std::vector<std::string>& args,
                                         std::string* err = nullptr) {
    std::vector<std::string> argv = strace;
    argv.push_back(zel_test::helper_path("fs_probe"));
    argv.insert(argv.end(), args.begin(), args.end());
    zel_test::ChildResult r = zel_test::run_child(argv);
    // Stored before the exit code is checked, so the caller can show it with its own failures.
    if (err) *err = r.err_clean();
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    return parse(r.report);
}

// Birth seconds as stat(1) reports them (0: unknown).
std::string birth(const std::string& p, bool follow) {
    // Errors are discarded, so a path that stat can't read gives an empty string.
    std::string out = run_capture(std::string("stat ") + (follow ? "-L " : "") + "-c %W '" + p + "' 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Python's keys drive the first comparison, and the birth times, which PY_STAT doesn't print, are
// checked on their own. The map is not const because operator[] adds an empty value for an absent
// key; a line the probe failed to write thus shows up as a mismatch. The function must stay void
// for ASSERT_FALSE to compile.
void check_against_python(const Fixture& fx, std::map<std::string, std::string>& got, bool with_statx) {
    // The script is passed inside single quotes, so PY_STAT may use only double quotes for its
    // strings.
    std::map<std::string, std::string> py = parse(run_capture("python3 -c '" + std::string(PY_STAT) + "'" + fx.args()));
    ASSERT_FALSE(py.empty());
    for (auto& [k, v] : py) EXPECT_EQ(got[k], v) << k;
    for (size_t i = 0; i < fx.paths.size(); ++i) {
        for (const char* kind : {"stat", "lstat", "fstat"}) {
            std::string key = kind + std::to_string(i);
            // A failed lookup, such as stat on the dangling link, has no ".created" line to check.
            // Its error number was already compared with Python's above.
            if (got[key].rfind("err:", 0) == 0) continue;
            std::string created = got[key + ".created"];
            if (!with_statx) {
                // The stat family carries no birth time, so the message blames the platform. With
                // statx present but the time missing, it names the file system instead.
                EXPECT_EQ(created, "err:creation time is not available on this platform currently") << key;
                continue;
            }
            // Only lstat describes the link itself. The probe's O_PATH open follows links, so its
            // fstat result belongs with stat -L.
            std::string b = birth(fx.paths[i], std::string(kind) != "lstat");
            if (b == "0" || b == "-")
                EXPECT_EQ(created, "err:creation time is not available for the filesystem") << key;
            else EXPECT_EQ(created.substr(0, created.find('.')), b) << key;
        }
    }
}

TEST(Metadata, AgreesWithPythonThroughStatx) {
    Fixture fx;
    // The empty prefix runs the probe without strace. The lambda is called on the spot to build
    // its arguments, "meta" followed by the fixture's paths.
    std::map<std::string, std::string> got = probe({}, [&] {
        std::vector<std::string> a = {"meta"};
        a.insert(a.end(), fx.paths.begin(), fx.paths.end());
        return a;
    }());
    // 1 is the remembered state once statx has worked; the fallback test below expects 2 after a
    // refusal.
    EXPECT_EQ(got["state"], "1");
    check_against_python(fx, got, true);
    // A device node (its times move with every writer: not compared).
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // The fixture has no device nodes, so this is the check that exercises a device number in
    // rdev.
    IoResult<zel::fs::Metadata> m = zel::fs::metadata("/dev/null");
    ASSERT_TRUE(m.is_ok());
    EXPECT_EQ(m.value().rdev(), st.st_rdev);
    EXPECT_EQ(m.value().mode(), st.st_mode);
    EXPECT_TRUE(m.value().file_type().is_char_device());
}

// statx refused as by an old kernel or a sandbox: the probe finds out
// once, and every later query takes the stat family at once.
TEST(Metadata, StatFallbackWhenStatxIsRefused) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu answers the buffer-less statx probe itself (EFAULT), never the kernel";
    Fixture fx;
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps test processes that run at
    // the same time from sharing a trace file.
    std::string trace_file = std::string(getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                             "/zel_meta_trace_" + std::to_string(getpid());
    std::vector<std::string> args = {"meta"};
    args.insert(args.end(), fx.paths.begin(), fx.paths.end());
    // strace makes each statx call fail with ENOSYS without the kernel carrying it out. The trace
    // goes to its own file, apart from the probe's error output.
    std::map<std::string, std::string> got = probe(
        {"/usr/bin/strace", "-f", "-qq", "-o", trace_file, "-e", "trace=statx", "-e", "inject=statx:error=ENOSYS"},
        args);
    EXPECT_EQ(got["state"], "2");
    check_against_python(fx, got, false);
    std::ifstream in(trace_file);
    std::stringstream ss;
    ss << in.rdbuf();
    // The trace lies outside the fixture's directory and has to be removed by hand, once its text
    // is in ss.
    unlink(trace_file.c_str());
    // The first query and the probe without a buffer, then none: the state
    // is remembered.
    int calls = 0;
    std::istringstream lines(ss.str());
    for (std::string line; std::getline(lines, line);)
        if (line.find("statx(") != std::string::npos) ++calls;
    // The probe makes 16 metadata queries: stat and lstat for six paths, and fstat for the four
    // that open. More than two statx calls would mean that the refusal had been forgotten between
    // queries.
    EXPECT_EQ(calls, 2) << ss.str();
}

// The mode's rendering: stat.filemode agrees on everything but the sticky
// bit of non-directories, sockets and unknown types, which have their own
// expectations below.
TEST(Mode, DebugAgreesWithStatFilemode) {
    std::vector<u32> modes;
    // Regular file, directory, symbolic link, block device, character device and FIFO. The
    // permissions include set-id bits with and without execute, because the letter differs: 04755
    // shows "rws", 04644 shows "rwS".
    for (u32 type : {0100000u, 0040000u, 0120000u, 0060000u, 0020000u, 0010000u})
        for (u32 perm : {0u, 0644u, 0755u, 0777u, 04755u, 04644u, 02755u, 02644u, 06000u, 0421u, 0124u})
            modes.push_back(type | perm);
    // Sticky only on directories here, where both renderings agree: 01777 ends in "t", and 01666,
    // without execute for others, in "T".
    for (u32 perm : {01777u, 01666u, 01000u, 07777u}) modes.push_back(0040000u | perm);
    // Python prints one line per argument in order, so the loop below can read its output in step
    // with modes.
    std::string cmd = "python3 -c 'import stat,sys\nfor m in sys.argv[1:]: print(stat.filemode(int(m)))'";
    for (u32 m : modes) cmd += " " + std::to_string(m);
    std::istringstream py(run_capture(cmd));
    for (u32 m : modes) {
        std::string expected;
        ASSERT_TRUE(std::getline(py, expected));
        char oct[16];
        // Six octal digits with leading zeros: a directory without permissions is 0o040000. The
        // widest mode in the list still fits the 16-byte buffer.
        snprintf(oct, sizeof oct, "0o%06o", m);
        zel::sys::fs::unix_::Mode mode{m};
        EXPECT_EQ(debug(mode), std::string(oct) + " (" + expected + ")");
    }
    // The file 0101755 keeps a plain "x" despite its sticky bit. The socket 0140755 and the modes
    // whose type is unknown or zero print the octal number alone, without the letters.
    struct Case {
        u32 mode;
        const char* text;
    } cases[] = {
        {0100644, "0o100644 (-rw-r--r--)"},
        {0041777, "0o041777 (drwxrwxrwt)"},
        {0041776, "0o041776 (drwxrwxrwT)"},
        {0101755, "0o101755 (-rwxr-xr-x)"},
        {0140755, "0o140755"},
        {0170644, "0o170644"},
        {0000666, "0o000666"},
        {0644, "0o000644"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug(zel::sys::fs::unix_::Mode{c.mode}), c.text);
}

TEST(Metadata, DebugForms) {
    // Built by hand from a zeroed value, so the exact text doesn't depend on a file system, and
    // statx_extra starts out unset.
    zel::sys::fs::unix_::FileAttr a{};
    a.stat.st_mode = 0100644;
    a.stat.st_size = 5;
    a.stat.st_mtim = {12, 500};
    a.stat.st_atim = {7, 1000000000};  // invalid: left out
    zel::fs::Metadata m(a);
    zel::time::SystemTime mt{zel::sys::pal::unix_::time::Timespec{12, 500}};
    std::string perm = "Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) })";
    std::string type = "FileType { is_file: true, is_dir: false, is_symlink: false, .. }";
    EXPECT_EQ(debug(m.file_type()), type);
    EXPECT_EQ(debug(m.permissions()), perm);
    // The inner value keeps only the type bits: 0100644 becomes 0100000, hence ten dashes.
    EXPECT_EQ(debug(m.file_type().inner), "FileType { mode: 0o100000 (----------) }");
    // No "created" field appears, since there is no birth time yet, and "accessed" is missing for
    // its invalid value. Debug skips a time that can't be read instead of printing the error.
    EXPECT_EQ(debug(m), "Metadata { file_type: " + type + ", permissions: " + perm +
                            ", len: 5, modified: " + debug(mt) + ", .. }");
    // Asked for directly, the same time is an error: 1000000000 nanoseconds is one more than the
    // largest valid value, 999999999.
    IoResult<zel::time::SystemTime> at = m.accessed();
    ASSERT_TRUE(at.is_err());
    EXPECT_EQ(display(at.error()), "invalid timestamp");
    EXPECT_EQ(at.error().kind(), zel::io::ErrorKind::InvalidData);
    // With statx's birth time, and without one.
    a.statx_extra = zel::sys::fs::unix_::StatxExtra{0x800, 3, 4};
    zel::time::SystemTime bt{zel::sys::pal::unix_::time::Timespec{3, 4}};
    EXPECT_EQ(debug(zel::fs::Metadata(a)), "Metadata { file_type: " + type + ", permissions: " + perm +
                                               ", len: 5, modified: " + debug(mt) + ", created: " + debug(bt) +
                                               ", .. }");
    // The first member is a mask. 0x7ff sets every bit below 0x800 but not 0x800 itself, so the
    // birth time counts as absent although 3 and 4 are filled in.
    a.statx_extra = zel::sys::fs::unix_::StatxExtra{0x7ff, 3, 4};
    IoResult<zel::time::SystemTime> c = zel::fs::Metadata(a).created();
    ASSERT_TRUE(c.is_err());
    EXPECT_EQ(c.error().kind(), zel::io::ErrorKind::Unsupported);
    EXPECT_EQ(display(c.error()), "creation time is not available for the filesystem");
}

// Permissions and times through the open file and by path, read back with
// lstat/stat.
TEST(Metadata, SetPermissionsAndTimes) {
    TempDir t;
    std::string p = t.write("f", "x");
    IoResult<zel::fs::File> f = zel::fs::File::options().read(true).write(true).open(path_of(p));
    ASSERT_TRUE(f.is_ok());
    struct stat st;
    ASSERT_TRUE(f.value().set_permissions(zel::fs::Permissions::from_mode(0604)).is_ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    zel::fs::Permissions perm = f.value().metadata().value().permissions();
    EXPECT_FALSE(perm.readonly());
    // Clears the write bits of all three classes, 0604 to 0404. Only this value changes; the file
    // keeps its mode until set_permissions below applies it.
    perm.set_readonly(true);
    EXPECT_EQ(perm.mode() & 0777, 0404u);
    ASSERT_TRUE(zel::fs::set_permissions(path_of(p), perm).is_ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0404u);
    EXPECT_TRUE(zel::fs::metadata(path_of(p)).value().permissions().readonly());

    // Only the access time: the modification time stays.
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // Kept to show that a time left unset in FileTimes stays untouched, down to the nanosecond,
    // rather than becoming zero or now.
    struct timespec old_m = st.st_mtim;
    zel::fs::FileTimes times;
    times.set_accessed(zel::time::SystemTime{zel::sys::pal::unix_::time::Timespec{1000000000, 123456789}});
    ASSERT_TRUE(f.value().set_times(times).is_ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mtim.tv_sec, old_m.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, old_m.tv_nsec);
    // Five seconds before the epoch plus 7 nanoseconds. The nanoseconds count forward even when
    // the seconds are negative, so both parts must come back unchanged.
    ASSERT_TRUE(f.value().set_modified(zel::time::SystemTime{zel::sys::pal::unix_::time::Timespec{-5, 7}}).is_ok());
    IoResult<zel::time::SystemTime> mt = f.value().metadata().value().modified();
    EXPECT_EQ(mt.value().t.tv_sec, -5);
    EXPECT_EQ(mt.value().t.tv_nsec, 7u);
    // By path, a symbolic link itself or its target.
    std::filesystem::create_symlink(p, t / "link");
    zel::sys::fs::unix_::FileTimes lt{};
    lt.modified = zel::sys::pal::unix_::time::Timespec{2000, 0};
    // The link gets 2000 while its target keeps the -5 set above. The set_times call further down,
    // with the same path, does follow the link and moves the target to 3000.
    ASSERT_TRUE(zel::sys::fs::unix_::set_times_nofollow(path_of(t / "link"), lt).is_ok());
    ASSERT_EQ(lstat((t / "link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, -5);
    lt.modified = zel::sys::pal::unix_::time::Timespec{3000, 0};
    ASSERT_TRUE(zel::sys::fs::unix_::set_times(path_of(t / "link"), lt).is_ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 3000);
    // A link's mode cannot change: the Unsupported error, the target kept.
    IoResult<zel::Unit> nf =
        zel::fs::set_permissions_nofollow(path_of(t / "link"), zel::fs::Permissions::from_mode(0600));
    ASSERT_TRUE(nf.is_err());
    EXPECT_EQ(nf.error().kind(), zel::io::ErrorKind::Unsupported);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0404u);
    // The same function works on a path that is not a link, so the refusal above comes from the
    // link and not from the call as such.
    ASSERT_TRUE(zel::fs::set_permissions_nofollow(path_of(p), zel::fs::Permissions::from_mode(0640)).is_ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Missing files and NULs.
    IoResult<zel::Unit> missing = zel::fs::set_permissions(path_of(t / "none"), perm);
    EXPECT_EQ(missing.error().raw_os_error().value(), ENOENT);
    // Without its last byte this is the existing file, so a path cut at the NUL would succeed
    // instead of failing.
    std::string nul = p + std::string(1, '\0');
    EXPECT_EQ(display(zel::fs::set_permissions(path_of(nul), perm).error()),
              "file name contained an unexpected NUL byte");
    IoResult<zel::Unit> nul_times = zel::sys::fs::unix_::set_times(path_of(nul), lt);
    EXPECT_EQ(display(nul_times.error()), "file name contained an unexpected NUL byte");
}

// The descriptor fallback of set_permissions_nofollow (chmod refused as
// unsupported) on a FIFO without a writer: a blocking open would hang;
// the fallback's non-blocking open changes the mode at once.
TEST(Metadata, NofollowFallbackDoesNotBlockOnFifo) {
    TempDir t;
    std::string fifo = t / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string trace = t / "trace";
    std::string err;
    // With chmod and fchmodat refused, the mode can only change through an open descriptor. If
    // that open blocked, timeout would end the run after 60 seconds, and the non-zero exit code
    // would fail the test instead of hanging it. The probe reads "640" as octal.
    std::map<std::string, std::string> got =
        probe({"/usr/bin/timeout", "60", "/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
               "trace=chmod,fchmodat,fchmod,openat", "-e", "inject=chmod,fchmodat:error=EOPNOTSUPP"},
              {"chmod_nofollow", fifo, "640"}, &err);
    EXPECT_EQ(got["result"], "ok") << err;
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::ifstream in(trace);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string open_line;
    std::istringstream lines(ss.str());
    // Looks for the open whose descriptor is used for the change. O_PATH opens are passed over,
    // since fchmod doesn't accept their descriptors. Without a match open_line stays empty and the
    // flag checks below fail.
    for (std::string line; std::getline(lines, line);)
        if (line.find("openat(") != std::string::npos && line.find("/fifo\"") != std::string::npos &&
            line.find("O_PATH") == std::string::npos)
            open_line = line;
    // O_NOFOLLOW keeps the promise not to follow links on this route too, O_NONBLOCK lets the open
    // return without a writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    EXPECT_NE(open_line.find("O_NOFOLLOW"), std::string::npos) << ss.str();
    EXPECT_NE(open_line.find("O_NONBLOCK"), std::string::npos) << open_line;
    EXPECT_NE(open_line.find("O_NOCTTY"), std::string::npos) << open_line;
    EXPECT_NE(ss.str().find("fchmod("), std::string::npos);
}

// A Python process holding flock locks on the same file.
class PyLocker {
public:
    // Returns only after Python has reported "held", so the lock is in place when the caller goes
    // on. `how` is the name of a flock constant and is pasted into the script.
    PyLocker(const std::string& path, const char* how) {
        int in[2], out[2];
        // Close-on-exec leaves the child with only the two ends duplicated below. If it inherited
        // the write end of its own standard input, it would never see the end of that input and
        // would not exit.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        // The flush is needed because Python buffers output to a pipe, and the constructor would
        // wait for it. Reading standard input then holds the lock until the destructor closes the
        // pipe.
        std::string code = std::string("import fcntl,sys\nf=open(sys.argv[1])\nfcntl.flock(f, fcntl.") + how +
                           ")\nprint(\"held\", flush=True)\nsys.stdin.read()\n";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const char* argv[] = {"python3", "-c", code.c_str(), path.c_str(), nullptr};
        EXPECT_EQ(posix_spawnp(&pid_, "python3", &fa, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up the child's ends. With out[1] closed, a Python that dies early makes
        // the read below return 0 instead of waiting forever.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // One byte more than is read, and zeroed, so the four letters are terminated for the
        // comparison.
        char buf[5] = {};
        EXPECT_EQ(read(out[0], buf, 4), 4);
        EXPECT_STREQ(buf, "held");
        close(out[0]);
    }
    ~PyLocker() {
        // Closing comes first: it ends the child's read, and waiting before that would never
        // return. Once waitpid is done the process is gone and its lock with it, so the next block
        // starts with the file unlocked.
        close(stdin_);
        int st;
        waitpid(pid_, &st, 0);
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Whether Python can take the lock at once (exit 0) or not (1).
int python_try_lock(const std::string& path, const char* how) {
    // LOCK_NB turns a conflicting lock into BlockingIOError instead of a wait, and the script maps
    // that to exit code 1.
    std::string cmd = std::string("python3 -c 'import fcntl,sys\nf=open(sys.argv[1])\ntry: fcntl.flock(f, fcntl.") +
                      how + " | fcntl.LOCK_NB)\nexcept BlockingIOError: sys.exit(1)' '" + path + "'";
    return WEXITSTATUS(system(cmd.c_str()));
}

TEST(Locks, AgainstAPythonLocker) {
    TempDir t;
    std::string p = t.write("lock", "x");
    IoResult<zel::fs::File> f = zel::fs::File::open(path_of(p));
    ASSERT_TRUE(f.is_ok());
    {
        // Each block limits the life of one Python lock; leaving it runs the destructor, which
        // waits for the release.
        PyLocker held(p, "LOCK_EX");
        zel::Result<zel::Unit, zel::fs::TryLockError> r = f.value().try_lock();
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(r.error().is_would_block());
        EXPECT_EQ(text(zel::format<"{}">(r.error())), "lock acquisition failed because the operation would block");
        EXPECT_EQ(debug(r.error()), "\"WouldBlock\"");
        EXPECT_TRUE(f.value().try_lock_shared().is_err());
    }
    {
        PyLocker shared(p, "LOCK_SH");
        EXPECT_TRUE(f.value().try_lock_shared().is_ok());
        // Dropped before the next attempt, so Python's shared lock is the only one left to refuse
        // the exclusive lock.
        EXPECT_TRUE(f.value().unlock().is_ok());
        EXPECT_TRUE(f.value().try_lock().error().is_would_block());
    }
    // This call waits if it has to, but both Python processes have ended, so it gets the lock at
    // once.
    ASSERT_TRUE(f.value().lock().is_ok());
    EXPECT_EQ(python_try_lock(p, "LOCK_SH"), 1);
    ASSERT_TRUE(f.value().lock_shared().is_ok());  // converts the lock
    // After the conversion another reader gets in while an exclusive request is still refused, so
    // the file is locked shared and not simply unlocked.
    EXPECT_EQ(python_try_lock(p, "LOCK_SH"), 0);
    EXPECT_EQ(python_try_lock(p, "LOCK_EX"), 1);
    ASSERT_TRUE(f.value().unlock().is_ok());
    EXPECT_EQ(python_try_lock(p, "LOCK_EX"), 0);
    // Any other failure carries the I/O error.
    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    close(pfd[1]);
    zel::fs::File pipe_file = zel::fs::File::from_raw(pfd[0]);
    int fd = pipe_file.as_raw_fd();
    // Closed behind the File's back, so its next lock call fails with EBADF. The into_raw() at the
    // end takes the dead number out of the File again.
    close(fd);
    zel::Result<zel::Unit, zel::fs::TryLockError> bad = pipe_file.try_lock();
    ASSERT_TRUE(bad.is_err());
    ASSERT_FALSE(bad.error().is_would_block());
    EXPECT_EQ(bad.error().io_error().raw_os_error().value(), EBADF);
    EXPECT_EQ(text(zel::format<"{}">(bad.error())), "lock acquisition failed due to I/O error");
    EXPECT_EQ(debug(bad.error()), debug(bad.error().io_error()));
    (void)pipe_file.into_raw();
}

// Beyond the file-size limit (SIGXFSZ ignored, as a program that handles
// it would): the write that crosses it is partial and the next one EFBIG,
// so write_all reports the error, never success; the file holds exactly
// the part below the limit.
TEST(Limits, FileSizeLimitIsAnErrorNotSuccess) {
    TempDir t;
    std::string p = t / "big";
    // Ignored signals and resource limits both survive exec, so what the callback sets still holds
    // in the probe.
    zel_test::ChildResult r = zel_test::run_child({zel_test::helper_path("fs_probe"), "write", p, "5000"}, [] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            1000, 1000
        };
        // The limit of 1000 bytes lies inside the 5000 the probe writes, so the first write stores
        // 1000 and the next one fails.
        setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    std::map<std::string, std::string> got = parse(r.report);
    EXPECT_EQ(got["write"], std::to_string(EFBIG));
    // The probe asks for twice its count, 10000 bytes, which is over the limit as well. The size
    // check below also shows that this failed call didn't change the file.
    EXPECT_EQ(got["set_len"], std::to_string(EFBIG));
    EXPECT_EQ(std::filesystem::file_size(p), 1000u);
}

// The flags each valid combination hands the kernel, as strace decodes
// them (the C library's values on either architecture).
TEST(OpenOptions, FlagsAsTheKernelSeesThem) {
    TempDir t;
    std::string p = t / "f";
    std::string trace = t / "trace";
    struct Case {
        // By the rows below, 1 reads, 2 writes, 4 appends, 8 truncates, 16 creates and 32 creates
        // a new file. Appending alone already brings write access, and 32 sets O_CREAT and O_EXCL
        // and leaves out O_TRUNC even when 8 is given.
        int bits;
        const char* flags;
    } cases[] = {
        {1, "O_RDONLY|O_CLOEXEC"},
        {2, "O_WRONLY|O_CLOEXEC"},
        {3, "O_RDWR|O_CLOEXEC"},
        {4, "O_WRONLY|O_APPEND|O_CLOEXEC"},
        {5, "O_RDWR|O_APPEND|O_CLOEXEC"},
        {2 | 16, "O_WRONLY|O_CREAT|O_CLOEXEC"},
        {2 | 8 | 16, "O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC"},
        {2 | 8, "O_WRONLY|O_TRUNC|O_CLOEXEC"},
        {2 | 8 | 16 | 32, "O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC"},
        {4 | 8 | 32, "O_WRONLY|O_CREAT|O_EXCL|O_APPEND|O_CLOEXEC"},
        {1 | 4 | 16, "O_RDWR|O_CREAT|O_APPEND|O_CLOEXEC"},
    };
    std::vector<std::string> args = {"open", p};
    for (const Case& c : cases) args.push_back(std::to_string(c.bits));
    // -P limits the trace to calls that name this path, so the opens of the program's start-up,
    // such as shared libraries, stay out of the count.
    std::map<std::string, std::string> got =
        probe({"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat", "-P", p}, args);
    std::ifstream in(trace);
    std::vector<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        auto a = line.find("\", ");
        // In `"/x/f", O_WRONLY|O_CREAT, 0666)` the flags end at the comma before the mode; without
        // a mode they end at the parenthesis. If the quote isn't found, the condition below
        // discards the line.
        auto b = line.find_first_of(",)", a + 3);
        if (a != std::string::npos && b != std::string::npos) seen.push_back(line.substr(a + 3, b - a - 3));
    }
    // Fatal, because the loop below uses the same index for seen and cases.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        // strace writes O_RDONLY only when nothing else names the mode; the
        // large-file flag (AArch64's ABI has it implicit) is not ours.
        std::string s = seen[i];
        // Two spellings, since the flag takes a separator with it: the one before it at the end or
        // in the middle, the one after it when it comes first.
        for (const char* drop : {"|O_LARGEFILE", "O_LARGEFILE|"})
            for (auto at = s.find(drop); at != std::string::npos; at = s.find(drop)) s.erase(at, strlen(drop));
        EXPECT_EQ(s, cases[i].flags) << cases[i].bits;
    }
}

}  // namespace
