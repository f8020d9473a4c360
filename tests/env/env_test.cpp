// The environment seen through the library against Python's view of the
// same process state (os.environb, os.getcwd, the password database), in
// processes started with chosen environment entries by a small execve
// launcher, plus the error cases and texts.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/env/env.hpp"

using zel::Bytes;
using zel::Option;
using zel::Str;
using zel_test::ChildResult;
using zel_test::helper_path;
using zel_test::run_child;

namespace {

// Takes the length from s rather than looking for a NUL, so NUL bytes inside a test string count.
// The string must outlive whatever is still using these bytes.
Bytes bytes(const std::string& s) { return Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()); }
zel::env::OsStr os(const std::string& s) { return zel::env::OsStr(bytes(s)); }
std::string str_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
// Two lowercase digits a byte, the form Python's bytes.hex() prints: "\xff\x41" becomes "ff41".
// Names and values with newlines or bytes that are not UTF-8 can then be compared as plain text
// lines.
std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // The unsigned char matters: a plain char may be negative for bytes from 0x80 up, and c >> 4
    // would then index before the table.
    for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
    return out;
}
template <typename T> std::string display(const T& v) {
    zel::string::String s = zel::format<"{}">(v);
    return std::string(s.as_str().chars, s.as_str().len);
}
template <typename T> std::string debug(const T& v) {
    zel::string::String s = zel::format<"{:?}">(v);
    return std::string(s.as_str().chars, s.as_str().len);
}

// Lines of a child's output, those of qemu-user's own variables left out.
std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    // An empty line in the middle is kept, since an empty argument or path prints as one; the last
    // newline adds no extra line. The prefix is tested both in hex and as plain text because the
    // probe's modes print names either way.
    for (std::string l; std::getline(in, l);)
        if (l.rfind(hex("QEMU_"), 0) != 0 && l.rfind("QEMU_", 0) != 0) v.push_back(l);
    return v;
}

// The environment entries as a program sees them, in order. qemu-user hands
// its guest the entries in reverse order, so there only the set is compared.
std::vector<std::string> entry_lines(const std::string& out) {
    // Both sides of a comparison have to go through entry_lines, or a sorted list would be held
    // against an unsorted one.
    std::vector<std::string> v = lines(out);
    if (ZEL_EMULATED) std::sort(v.begin(), v.end());
    return v;
}
// For expected lists that are already split. The vector is taken by value so that it can be sorted
// without touching the caller's table.
std::vector<std::string> entry_lines(std::vector<std::string> v) {
    if (ZEL_EMULATED) std::sort(v.begin(), v.end());
    return v;
}

// PROGRAM ARGS... started with exactly ENTRIES (and qemu's settings).
ChildResult launch(const std::vector<std::string>& entries, const std::vector<std::string>& prog,
                   const std::string& dir = "") {
    std::vector<std::string> a{helper_path("env_launch")};
    if (!dir.empty()) a.insert(a.end(), {"-C", dir});
    a.insert(a.end(), entries.begin(), entries.end());
    // The "--" tells the launcher where the entries stop. An entry can be any text here, even ""
    // or one without '=', so its shape cannot mark the end.
    a.push_back("--");
    a.insert(a.end(), prog.begin(), prog.end());
    return run_child(a);
}

// An absolute path, because execve does not search PATH and many launches pass no PATH at all.
const char* PYTHON = "/usr/bin/python3";
// Python must not change the environment it reports: no locale coercion.
const std::vector<std::string> PY_ENTRIES = {"LC_ALL=C.UTF-8", "PYTHONCOERCECLOCALE=0"};

// Makes a new empty directory and returns its path, or "" on failure, which callers assert
// against. An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, so it
// needs the string's own writable buffer. The caller removes the directory.
std::string temp_root() {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/zel-env-XXXXXX";
    char* d = mkdtemp(tmpl.data());
    return d ? d : "";
}

// Well-formed entries: the library's snapshot equals os.environb, in order.
TEST(EnvVars, SnapshotMatchesPythonEnvironb) {
    std::vector<std::string> entries = PY_ENTRIES;
    // "\x41" is the letter A, written as an escape because an A straight after \xff would be read
    // as another hex digit. "EQ=x=y=z" checks that the name ends at the first '=' and the rest,
    // "x=y=z", is the value.
    entries.insert(entries.end(),
                   {"PATH=/usr/bin:/bin", "A=1", "EMPTY=", "SPACE=a b", "EQ=x=y=z", std::string("NONUTF=\xff\x41"),
                    std::string("K\xc3\xa9Y=\xe2\x82\xac"), "LONG=" + std::string(700, 'v')});
    // Both programs print one line an entry: the name in hex, a space, the value in hex.
    ChildResult mine = launch(entries, {helper_path("env_probe"), "vars"});
    ChildResult py =
        launch(entries, {PYTHON, "-c", "import os\nfor k, v in os.environb.items(): print(k.hex(), v.hex())"});
    ASSERT_EQ(mine.exit_code(), 0) << mine.err;
    ASSERT_EQ(py.exit_code(), 0) << py.err;
    EXPECT_EQ(entry_lines(mine.out), entry_lines(py.out));
    // Equal output alone would not show an entry that both sides lost, so the number is checked
    // too: 2 Python settings and 8 entries make 10 lines.
    EXPECT_EQ(lines(mine.out).size(), entries.size());
}

// The entries no shell makes: "=x=1" is key "=x" (a name may begin with
// '='), "A=" an empty value; "A", "=" and "" are skipped. (qemu-user keeps
// one entry per text before the first '=' and drops those without '=', so
// each launch has at most one entry that begins with '='.)
TEST(EnvVars, OddEntriesFollowTheSkipRules) {
    struct Case {
        std::vector<std::string> entries, want;
    };
    // The search for the separating '=' starts after the first byte. In "==" the first '=' belongs
    // to the name and the second separates, giving name "=" and an empty value; "=" alone has no
    // second one and is skipped. An empty value still leaves the space after the name, as in
    // hex("A") + " ".
    const Case cases[] = {
        {{"=x=1", "A", "", "A=", "B==", "C=1"},
         {hex("=x") + " " + hex("1"), hex("A") + " ", hex("B") + " " + hex("="), hex("C") + " " + hex("1")}},
        {{"=", "D=1"}, {hex("D") + " " + hex("1")}},
        {{"D=1", "=="}, {hex("D") + " " + hex("1"), hex("=") + " "}},
    };
    for (const Case& c : cases) {
        ChildResult r = launch(c.entries, {helper_path("env_probe"), "vars"});
        ASSERT_EQ(r.exit_code(), 0) << r.err;
        EXPECT_EQ(entry_lines(r.out), entry_lines(c.want)) << c.entries[0];
    }

    // The names to look up are passed in hex. "some " with nothing after it means set but empty,
    // which has to differ from "none", not set.
    ChildResult g = launch({"=x=1", "A=", "E=\xff"},
                           {helper_path("env_probe"), "get", hex("=x"), hex("A"), hex("E"), hex("missing")});
    ASSERT_EQ(g.exit_code(), 0) << g.err;
    EXPECT_EQ(lines(g.out), (std::vector<std::string>{"some " + hex("1"), "some ", "some ff", "none"}));
}

// Text pairs: a key or a value that is not UTF-8 panics when its pair is
// taken, with the OS string's Debug form.
TEST(EnvVars, TextPairThatIsNotUtf8Panics) {
    struct Case {
        std::string bad, shown;
    };
    // 0xff occurs nowhere in UTF-8, and 0xc3 needs a continuation byte after it. The panic shows
    // just the half that failed: the value in the first case, the name in the second.
    const Case cases[] = {{std::string("BAD=v\xff"), "\"v\\xFF\""}, {std::string("K\xc3=v"), "\"K\\xC3\""}};
    for (const Case& c : cases) {
        ChildResult r = launch({"A=1", c.bad}, {helper_path("env_probe"), "vars-text"});
        EXPECT_NE(r.exit_code(), 0);
        EXPECT_NE(r.err.find("called `Result::unwrap()` on an `Err` value: " + c.shown), std::string::npos) << r.err;
    }
    // The counterpart with valid text: 0xc3 0xa9 is a complete character, so the same mode must
    // finish and print both pairs.
    ChildResult ok = launch({"A=1", "B=\xc3\xa9"}, {helper_path("env_probe"), "vars-text"});
    EXPECT_EQ(ok.exit_code(), 0) << ok.err;
    EXPECT_EQ(entry_lines(ok.out), entry_lines(std::vector<std::string>{"A=1", "B=\xc3\xa9"}));
}

TEST(EnvArgs, CopiedFromTheSavedVectorWithoutTheRuntimeEntry) {
    std::string probe = helper_path("env_probe");
    std::vector<std::string> args = {
        probe, "args", "", "two words", std::string("\xff\xfe"), "-", std::string(3000, 'a')};
    ChildResult r = run_child(args);
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    // The probe prints the argument count first, here 7 with the program path included, then each
    // argument in hex on its own line. The empty argument gives an empty line.
    std::vector<std::string> want = {std::to_string(args.size())};
    for (auto& a : args) want.push_back(hex(a));
    // Compared without sorting, as the order of arguments has to hold under emulation too.
    EXPECT_EQ(lines(r.out), want);
}

TEST(EnvArgs, TextArgumentThatIsNotUtf8Panics) {
    ChildResult ok = run_child({helper_path("env_probe"), "args-text", "caf\xc3\xa9"});
    EXPECT_EQ(ok.exit_code(), 0) << ok.err;
    EXPECT_EQ(lines(ok.out), (std::vector<std::string>{helper_path("env_probe"), "args-text", "caf\xc3\xa9"}));

    // The literal is split after \xff because b is a hex digit and would otherwise be read as part
    // of the escape.
    ChildResult bad = run_child({helper_path("env_probe"), "args-text", "ok",
                                 std::string("a\xff"
                                             "b")});
    EXPECT_NE(bad.exit_code(), 0);
    EXPECT_NE(bad.err.find("called `Result::unwrap()` on an `Err` value: \"a\\xFFb\""), std::string::npos) << bad.err;
    EXPECT_NE(bad.out.find("ok\n"), std::string::npos) << "arguments before the bad one are taken";
}

TEST(EnvVar, SetGetRemoveAndTheSnapshot) {
    ASSERT_TRUE(zel::env::set_var(Str("ZEL_T_A"), Str("first")).is_ok());
    // Setting a name that already exists replaces its value; both the library and getenv must then
    // see "second".
    ASSERT_TRUE(zel::env::set_var(Str("ZEL_T_A"), Str("second")).is_ok());
    zel::Result<zel::string::String, zel::env::VarError> v = zel::env::var(Str("ZEL_T_A"));
    ASSERT_TRUE(v.is_ok());
    EXPECT_EQ(std::string(v.value_unchecked().as_str().chars, v.value_unchecked().as_str().len), "second");
    EXPECT_STREQ(getenv("ZEL_T_A"), "second");

    // A snapshot is a copy: later changes do not reach it.
    zel::env::VarsOs snap = zel::env::vars_os();
    ASSERT_TRUE(zel::env::remove_var(Str("ZEL_T_A")).is_ok());
    EXPECT_EQ(getenv("ZEL_T_A"), nullptr);
    // Turns true only if the snapshot holds the name with its old value, so a missing entry and a
    // changed value both fail the test.
    bool seen = false;
    for (Option<zel::sys::env::common::EnvPair> p = snap.next(); p.is_some(); p = snap.next())
        if (str_of(p.value_unchecked().key.as_bytes()) == "ZEL_T_A")
            seen = str_of(p.value_unchecked().value.as_bytes()) == "second";
    EXPECT_TRUE(seen);

    zel::Result<zel::string::String, zel::env::VarError> gone = zel::env::var(Str("ZEL_T_A"));
    ASSERT_TRUE(gone.is_err());
    EXPECT_EQ(gone.error_unchecked().kind(), zel::env::VarError::Kind::NotPresent);
    EXPECT_EQ(display(gone.error_unchecked()), "environment variable not found");
    EXPECT_EQ(debug(gone.error_unchecked()), "NotPresent");
    // Removing what is not there is no error.
    EXPECT_TRUE(zel::env::remove_var(Str("ZEL_T_A")).is_ok());
}

// After changes through the library, a child's os.environb (the C
// library's environ handed down) and the library's snapshot agree.
TEST(EnvVar, ChangesAreWhatPythonSees) {
    ASSERT_TRUE(zel::env::set_var(os("ZEL_T_PY"), os(std::string("v\xff\x01"))).is_ok());
    ASSERT_TRUE(zel::env::set_var(Str("ZEL_T_EMPTY"), Str("")).is_ok());
    // run_child hands down this process's own environment, not a chosen list, so Python's two
    // settings have to be set here as well.
    ASSERT_TRUE(zel::env::set_var(Str("LC_ALL"), Str("C.UTF-8")).is_ok());
    ASSERT_TRUE(zel::env::set_var(Str("PYTHONCOERCECLOCALE"), Str("0")).is_ok());
    ChildResult py = run_child({PYTHON, "-c", "import os\nfor k, v in os.environb.items(): print(k.hex(), v.hex())"});
    ASSERT_EQ(py.exit_code(), 0) << py.err;
    std::string mine;
    zel::env::VarsOs v = zel::env::vars_os();
    for (Option<zel::sys::env::common::EnvPair> p = v.next(); p.is_some(); p = v.next())
        mine += hex(str_of(p.value_unchecked().key.as_bytes())) + " " +
                hex(str_of(p.value_unchecked().value.as_bytes())) + "\n";
    EXPECT_EQ(entry_lines(mine), entry_lines(py.out));
    // Guards against both sides missing the change in the same way: the new entry must really be
    // there, with its bytes intact.
    EXPECT_NE(mine.find(hex("ZEL_T_PY") + " " + hex("v\xff\x01") + "\n"), std::string::npos);
    for (const char* k : {"ZEL_T_PY", "ZEL_T_EMPTY"}) EXPECT_TRUE(zel::env::remove_var(Str(k, std::strlen(k))).is_ok());
}

TEST(EnvVar, NotUnicodeKeepsTheBytes) {
    ASSERT_TRUE(zel::env::set_var(os("ZEL_T_BAD"), os("\xff\x41")).is_ok());
    zel::Result<zel::string::String, zel::env::VarError> v = zel::env::var(Str("ZEL_T_BAD"));
    ASSERT_TRUE(v.is_err());
    EXPECT_EQ(v.error_unchecked().kind(), zel::env::VarError::Kind::NotUnicode);
    // The error carries the value itself, so a caller can still get at the bytes that could not
    // become text.
    EXPECT_EQ(str_of(v.error_unchecked().value().as_bytes()), "\xff\x41");
    // Just the byte that is not UTF-8 is escaped; 0x41 is valid and shows as A.
    EXPECT_EQ(display(v.error_unchecked()), "environment variable was not valid unicode: \"\\xFFA\"");
    EXPECT_EQ(debug(v.error_unchecked()), "NotUnicode(\"\\xFFA\")");
    // The OS-string view has the bytes whole.
    Option<zel::env::OsString> os = zel::env::var_os(Str("ZEL_T_BAD"));
    ASSERT_TRUE(os.is_some());
    EXPECT_EQ(str_of(os.value_unchecked().as_bytes()), "\xff\x41");
    EXPECT_TRUE(zel::env::remove_var(Str("ZEL_T_BAD")).is_ok());
}

// Every rejected change leaves the environment exactly as it was.
TEST(EnvVar, BadKeysAndValuesChangeNothing) {
    ASSERT_TRUE(zel::env::set_var(Str("ZEL_T_KEEP"), Str("kept")).is_ok());
    // Joins the entries of the C library's environ in order, so an added, lost, changed or moved
    // entry makes the text differ.
    auto all = [] {
        std::string s;
        for (char** e = environ; *e; ++e) s += std::string(*e) + "\n";
        return s;
    };
    std::string before = all();
    struct Case {
        std::string key, value;
        bool remove;
        int os_error;  // 0: the NUL error
    };
    // The explicit lengths keep the NUL in the string: "ZEL_T_KEEP" is 10 bytes, and with the NUL
    // and the x that makes 12. Without them the string would end at the NUL, the key would be
    // plain ZEL_T_KEEP, and the call would succeed and overwrite it.
    const Case cases[] = {
        {std::string("ZEL_T_KEEP\0x", 12), "new", false, 0},
        {"ZEL_T_KEEP", std::string("new\0tail", 8), false, 0},
        {std::string("ZEL_T_KEEP\0", 11), "", true, 0},
        {std::string(400, 'K') + std::string("\0", 1), "v", false, 0},  // the heap conversion
        {"", "v", false, EINVAL},
        {"", "", true, EINVAL},
        {"ZEL=T", "v", false, EINVAL},
        {"ZEL_T_KEEP=", "", true, EINVAL},
    };
    for (const Case& c : cases) {
        zel::io::IoResult<zel::Unit> r =
            c.remove ? zel::env::remove_var(os(c.key)) : zel::env::set_var(os(c.key), os(c.value));
        ASSERT_TRUE(r.is_err()) << hex(c.key);
        if (c.os_error == 0) {
            EXPECT_EQ(display(r.error_unchecked()), "file name contained an unexpected NUL byte") << hex(c.key);
            EXPECT_EQ(r.error_unchecked().kind(), zel::io::ErrorKind::InvalidInput);
        } else {
            // An error without an OS code becomes -1, which no case expects, so it shows up as a
            // mismatch and the absent code is never read.
            EXPECT_EQ(r.error_unchecked().raw_os_error().is_some() ? r.error_unchecked().raw_os_error().value() : -1,
                      c.os_error)
                << hex(c.key);
        }
        // Checked after each case, not once at the end, so a failure points to the key that caused
        // it.
        EXPECT_EQ(all(), before) << hex(c.key);
    }
    // A key with a NUL names no variable.
    EXPECT_TRUE(zel::env::var_os(os(std::string("ZEL_T_KEEP\0", 11))).is_none());
    EXPECT_TRUE(zel::env::remove_var(Str("ZEL_T_KEEP")).is_ok());
}

TEST(EnvVar, LongKeysTakeTheHeapPathAndBehaveTheSame) {
    // n is the length of the whole key, "ZEL_" included. With the terminating NUL, 383 needs 384
    // bytes and 384 needs 385, so the first two sizes are a single byte apart; 400 and 5000 are
    // well beyond. The value has the same length as the key.
    for (size_t n : {383u, 384u, 400u, 5000u}) {
        std::string key = "ZEL_" + std::string(n - 4, 'k');
        std::string value(n, 'v');
        ASSERT_TRUE(zel::env::set_var(os(key), os(value)).is_ok()) << n;
        const char* c = getenv(key.c_str());
        // Has to stop the test here, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(std::string(c), value);
        Option<zel::env::OsString> v = zel::env::var_os(os(key));
        ASSERT_TRUE(v.is_some()) << n;
        EXPECT_EQ(str_of(v.value_unchecked().as_bytes()), value);
        EXPECT_TRUE(zel::env::remove_var(os(key)).is_ok());
        EXPECT_TRUE(zel::env::var_os(os(key)).is_none()) << n;
    }
}

TEST(EnvDirs, CurrentDirMatchesPythonGetcwd) {
    zel::io::IoResult<zel::path::PathBuf> here = zel::env::current_dir();
    ASSERT_TRUE(here.is_ok());
    ChildResult py = run_child({PYTHON, "-c", "import os; print(os.getcwdb().hex())"});
    ASSERT_EQ(py.exit_code(), 0) << py.err;
    // print ends its line with a newline, so one is added to this side.
    EXPECT_EQ(hex(str_of(here.value_unchecked().as_bytes())) + "\n", py.out);
}

// Longer than the first 512-byte buffer, and natively longer than 4096
// bytes (PATH_MAX, beyond which the C library walks up the tree itself, a
// walk qemu-user does not support): the buffer grows until getcwd fits. Python makes the tree
// step by step (no call takes more than PATH_MAX bytes at once), reports
// its getcwd and becomes the probe in that directory.
TEST(EnvDirs, LongCurrentDirIsReturnedWhole) {
    std::string root = temp_root();
    ASSERT_FALSE(root.empty());
    size_t target = ZEL_EMULATED ? 2000 : 4500;
    // Each step adds 201 bytes, a slash and 200 letters. From a 19-byte root such as
    // /tmp/zel-env-XXXXXX, 23 steps give 19 + 4623 = 4642, the first length not below 4500. The
    // flush is needed because execv replaces the process and drops whatever Python still has
    // buffered.
    std::string py = "import os\nos.chdir('" + root + "')\nwhile len(os.getcwdb()) < " + std::to_string(target) +
                     ":\n  os.mkdir('d' * 200)\n  os.chdir('d' * 200)\n"
                     "print(os.getcwdb().hex(), flush=True)\nos.execv('" +
                     helper_path("env_probe") + "', ['probe', 'cwd'])";
    ChildResult r = run_child({PYTHON, "-c", py});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    // One line from Python before the exec and one from the probe after it.
    ASSERT_EQ(l.size(), 2u) << r.out;
    // Hex takes two digits a byte: a 4642-byte path prints as 9284 digits, against 9000 for the
    // target. This shows that the tree really became long enough.
    EXPECT_GT(l[0].size(), 2 * target);
    EXPECT_EQ(l[1], "ok " + l[0]);
    std::string rm = "rm -rf '" + root + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(EnvDirs, RemovedCurrentDirIsTheOsError) {
    std::string root = temp_root();
    ASSERT_FALSE(root.empty());
    ChildResult r = launch({}, {helper_path("env_probe"), "cwd-removed", root + "/gone"});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "err " + std::to_string(ENOENT) + " " + strerror(ENOENT) + " (os error 2)\n");
    // rmdir removes an empty directory and nothing else, which fits as the probe's own directory
    // inside is gone by now.
    rmdir(root.c_str());
}

TEST(EnvDirs, SetCurrentDir) {
    std::string root = temp_root();
    ASSERT_FALSE(root.empty());
    // The successful change is made in a child, so this process keeps its directory for the tests
    // that follow.
    ChildResult r = launch({}, {helper_path("env_probe"), "chdir", root});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    char real[4096];
    // getcwd reports the path with symbolic links resolved, while TMPDIR may lead through one, so
    // the expected path is resolved as well.
    ASSERT_NE(realpath(root.c_str(), real), nullptr);
    EXPECT_EQ(r.out, "ok " + hex(real) + "\n");
    rmdir(root.c_str());

    // Failures change nothing: a NUL inside, a missing directory.
    zel::io::IoResult<zel::path::PathBuf> before = zel::env::current_dir();
    // 4 bytes of "/tmp", the NUL and the x make 6. Cut at the NUL it would name /tmp, a directory
    // that normally exists, and the call could succeed and move the process there.
    std::string nul("/tmp\0x", 6);
    zel::io::IoResult<zel::Unit> e = zel::env::set_current_dir(zel::path::Path(bytes(nul)));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(display(e.error_unchecked()), "file name contained an unexpected NUL byte");
    zel::io::IoResult<zel::Unit> m = zel::env::set_current_dir(zel::path::Path(Str("/nonexistent/zel")));
    ASSERT_TRUE(m.is_err());
    EXPECT_EQ(m.error_unchecked().kind(), zel::io::ErrorKind::NotFound);
    zel::io::IoResult<zel::path::PathBuf> after = zel::env::current_dir();
    ASSERT_TRUE(before.is_ok() && after.is_ok());
    EXPECT_EQ(str_of(before.value_unchecked().as_bytes()), str_of(after.value_unchecked().as_bytes()));
}

TEST(EnvDirs, HomeDirFromHomeElseThePasswordDatabase) {
    // os.fsencode turns the decoded home path back into its original bytes before they are printed
    // in hex.
    ChildResult py =
        run_child({PYTHON, "-c", "import os, pwd; print(os.fsencode(pwd.getpwuid(os.getuid()).pw_dir).hex())"});
    ASSERT_EQ(py.exit_code(), 0) << py.err;
    // Drops the newline print added. The result is hex already, so the table below uses it without
    // another hex().
    std::string pw = py.out.substr(0, py.out.size() - 1);
    struct Case {
        std::vector<std::string> entries;
        std::string want;
    };
    const Case cases[] = {
        {{"HOME=/somewhere/else"}, hex("/somewhere/else")},
        {{"HOME="}, pw},  // empty counts as unset
        {{}, pw},
        {{std::string("HOME=/h\xff")}, hex("/h\xff")},
    };
    for (const Case& c : cases) {
        ChildResult r = launch(c.entries, {helper_path("env_probe"), "home"});
        ASSERT_EQ(r.exit_code(), 0) << r.err;
        // The case without entries has no entries[0] to show, so it is labelled "unset" instead.
        EXPECT_EQ(r.out, c.want + "\n") << (c.entries.empty() ? "unset" : c.entries[0]);
    }
}

TEST(EnvDirs, TempDir) {
    struct Case {
        std::vector<std::string> entries;
        std::string want;
    };
    // Unlike HOME, an empty TMPDIR is used as it is and gives an empty path; /tmp is the answer
    // just when the variable is absent. A relative value is returned unchanged, not made absolute.
    const Case cases[] = {{{"TMPDIR=/var/x"}, "/var/x"}, {{"TMPDIR="}, ""}, {{}, "/tmp"}, {{"TMPDIR=rel"}, "rel"}};
    for (const Case& c : cases) {
        ChildResult r = launch(c.entries, {helper_path("env_probe"), "tmp"});
        ASSERT_EQ(r.exit_code(), 0) << r.err;
        EXPECT_EQ(r.out, hex(c.want) + "\n");
    }
}

TEST(EnvDirs, CurrentExeIsTheRunningProgram) {
    ChildResult r = run_child({helper_path("env_probe"), "exe"});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    char real[4096];
    // The kernel's link holds the resolved path of the program, so links in the helper's path are
    // resolved before comparing.
    ASSERT_NE(realpath(helper_path("env_probe").c_str(), real), nullptr);
    EXPECT_EQ(r.out, "ok " + hex(real) + "\n");
}

// Without /proc (an empty file system over it, in a namespace of the
// probe's own) the link is missing, and the error says why. qemu-user
// answers /proc/self/exe itself, so there it cannot go missing.
TEST(EnvDirs, CurrentExeWithoutProc) {
    if (ZEL_EMULATED) GTEST_SKIP() << "qemu-user answers /proc/self/exe itself";
    // The && keeps the probe from running with the real /proc when the mount fails, and exec makes
    // the probe's exit code the one the test sees.
    std::string script = "mount -t tmpfs none /proc && exec '" + helper_path("env_probe") + "' exe";
    ChildResult r = run_child({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", script});
    // A non-zero code from unshare, mount or the probe all lead to a skip, so the probe has to
    // exit 0 even when what it prints is an error.
    if (r.exit_code() != 0) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    EXPECT_EQ(r.out, "err -1 no /proc/self/exe available. Is /proc mounted?\n");
}

// Every segment is yielded, empty ones included; the same rule as
// Python's bytes.split(b':').
TEST(EnvPaths, SplitPaths) {
    const char* cases[] = {"", ":", "a", "a:b", "a::b", "a:", ":a", "/usr/bin:/bin:", "::", "\xff:x"};
    for (const char* c : cases) {
        std::string list = c;
        // The list travels in hex, so an empty list and the 0xff byte reach Python unchanged.
        // Splitting "" gives one empty segment, and "a::b" gives three lines: 61, an empty one and
        // 62.
        ChildResult py = run_child(
            {PYTHON, "-c", "import sys\nfor s in bytes.fromhex(sys.argv[1]).split(b':'): print(s.hex())", hex(list)});
        ASSERT_EQ(py.exit_code(), 0) << py.err;
        std::string mine;
        zel::env::SplitPaths it = zel::env::split_paths(os(list));
        for (Option<zel::path::PathBuf> p = it.next(); p.is_some(); p = it.next())
            mine += hex(str_of(p.value_unchecked().as_bytes())) + "\n";
        EXPECT_EQ(mine, py.out) << list;
        // Asking again after the end must give nothing again, not restart or yield one more empty
        // path.
        EXPECT_TRUE(it.next().is_none());
    }
    zel::env::SplitPaths it = zel::env::split_paths(Str("a:b"));
    EXPECT_EQ(debug(it), "SplitPaths { .. }");
}

TEST(EnvPaths, JoinPathsRoundTripsAndRejectsTheSeparator) {
    std::vector<std::vector<const char*>> lists = {{}, {""}, {"a"}, {"/usr/bin", "", "/bin"}, {"", ""}, {"x y", "/z/"}};
    for (auto& l : lists) {
        zel::Result<zel::env::OsString, zel::env::JoinPathsError> j = zel::env::join_paths(l.begin(), l.end());
        ASSERT_TRUE(j.is_ok());
        std::string joined = str_of(j.value_unchecked().as_bytes());
        std::vector<std::string> back;
        // Splitting undoes the join: {"/usr/bin", "", "/bin"} becomes "/usr/bin::/bin" and comes
        // back as three paths, and {"", ""} becomes ":" and comes back as two empty ones.
        zel::env::SplitPaths it = zel::env::split_paths(os(joined));
        for (Option<zel::path::PathBuf> p = it.next(); p.is_some(); p = it.next())
            back.push_back(str_of(p.value_unchecked().as_bytes()));
        // The one list that cannot round-trip: none at all joins to "",
        // which splits into one empty path.
        std::vector<std::string> want(l.begin(), l.end());
        if (want.empty()) want.push_back("");
        EXPECT_EQ(back, want) << joined;
    }
    // Joined as "/a:b:c" this would split into three paths instead of two, so it has to be
    // refused.
    zel::Result<zel::env::OsString, zel::env::JoinPathsError> bad = zel::env::join_paths({"/a", "b:c"});
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(display(bad.error_unchecked()), "path segment contains separator `:`");
    EXPECT_EQ(debug(bad.error_unchecked()), "JoinPathsError { inner: JoinPathsError }");
}

TEST(EnvDebug, IteratorsShowWhatRemains) {
    zel::env::ArgsOs a = zel::env::args_os();
    zel::usize n = a.len();
    ASSERT_GE(n, 1u);
    EXPECT_EQ(debug(a).rfind("ArgsOs { inner: [\"", 0), 0u) << debug(a);
    // Taking exactly n items empties the iterator; the Debug text then shows an empty list, and
    // both ends must agree that nothing is left.
    for (zel::usize i = 0; i < n; ++i) ASSERT_TRUE(a.next().is_some());
    EXPECT_EQ(debug(a), "ArgsOs { inner: [] }");
    EXPECT_TRUE(a.next().is_none());
    EXPECT_TRUE(a.next_back().is_none());
    zel::env::Args t = zel::env::args();
    Option<zel::string::String> last = t.next_back();
    ASSERT_TRUE(last.is_some());
    EXPECT_EQ(t.len(), n - 1);
    // Starts at 1 because next_back already took one argument, leaving n - 1 for the front. With a
    // single argument the loop does not run.
    for (zel::usize i = 1; i < n; ++i) ASSERT_TRUE(t.next().is_some());
    EXPECT_EQ(debug(t), "Args { inner: ArgsOs { inner: [] } }");

    ASSERT_TRUE(zel::env::set_var(os("ZEL_T_DBG"), os("\x01\xff")).is_ok());
    zel::env::VarsOs v = zel::env::vars_os();
    std::string d = debug(v);
    EXPECT_EQ(d.rfind("VarsOs { inner: [(", 0), 0u) << d;
    EXPECT_NE(d.find("(\"ZEL_T_DBG\", \"\\u{1}\\xFF\")"), std::string::npos) << d;
    EXPECT_TRUE(zel::env::remove_var(Str("ZEL_T_DBG")).is_ok());
    // The snapshot still holds the entry removed above, so it has to be drained before it shows as
    // empty.
    while (v.next().is_some()) {}
    EXPECT_EQ(debug(v), "VarsOs { inner: [] }");
}

}  // namespace
