// Directories and tree operations against Python's standard library on the
// same fixtures: listings (os.scandir), whole-path creation (os.makedirs),
// tree removal (shutil.rmtree), canonical paths (os.path.realpath strict),
// links; then the faults: removal of trees deeper than the descriptor
// limit, too few descriptors, unreadable levels, a directory swapped for a
// link during the walk, NULs and invalid UTF-8 in names.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/system/fs/dirs.hpp"

using zel::usize;
using zel::io::ErrorKind;
using zel::io::IoResult;

namespace {

// Hands over pointer and length, so tests can put NULs and bytes that are not UTF-8 into names.
zel::path::Path P(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}
std::string S(zel::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }
std::string text(const zel::string::String& s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().ptr), s.len());
}

// The script stands between single quotes in a shell command, so it must hold no single quote; the
// scripts here use double quotes throughout.
std::string run_python(const std::string& script) { return zel_test::capture_output("python3 -c '" + script + "'"); }

// A Python string literal holding the bytes (names may be any bytes).
std::string pybytes(const std::string& s) {
    // Hex keeps quotes, newlines and other special bytes in a path from ending the shell argument
    // or the Python string.
    std::string r = "bytes.fromhex(\"";
    char h[3];
    // The bytes are read as unsigned, since a negative char would be widened to eight hex digits
    // and overflow the two that h has room for. For example, "bad\xff" becomes 626164ff.
    for (unsigned char c : s) {
        snprintf(h, sizeof h, "%02x", c);
        r += h;
    }
    return r + "\")";
}

using zel_test::TempDir;

// Gives -1 for an error without an errno, so it can't match a real code.
int os_code(const zel::io::Error& e) { return e.tag() == zel::io::error::TAG_OS ? e.code() : -1; }
bool is_path_nul(const zel::io::Error& e) {
    return e.tag() == zel::io::error::TAG_SIMPLE_MESSAGE && e.simple_message() == &zel::io::error::consts::PATH_NUL;
}
// lstat looks at the name itself, so a dangling link still counts as present. A failure other than
// ENOENT, such as a parent that is no directory, does not count as gone.
bool gone(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == -1 && errno == ENOENT;
}
bool privileged() { return geteuid() == 0; }

// name -> (type letter, inode) of our listing.
std::map<std::string, std::pair<char, unsigned long>> list_ours(const std::string& dir) {
    // The map orders entries by name, so two listings compare equal whatever order the directory
    // gives them in.
    std::map<std::string, std::pair<char, unsigned long>> m;
    IoResult<zel::fs::ReadDir> rd = zel::fs::read_dir(P(dir));
    EXPECT_TRUE(rd.is_ok());
    // EXPECT_TRUE goes on after a failure, so this return keeps value() from being called on an
    // error.
    if (rd.is_err()) return m;
    for (IoResult<zel::fs::DirEntry>& e : rd.value()) {
        EXPECT_TRUE(e.is_ok());
        if (e.is_err()) continue;
        zel::fs::DirEntry& ent = e.value();
        IoResult<zel::sys::fs::unix_::FileType> ft = ent.file_type();
        EXPECT_TRUE(ft.is_ok());
        zel::sys::fs::unix_::FileType t = ft.value();
        // The letters, and '?' for devices and the like, must match those printed by the script in
        // list_python, or equal listings would compare as different.
        char c = t.is_dir()       ? 'd'
                 : t.is_symlink() ? 'l'
                 : t.is_file()    ? 'f'
                 : t.is_fifo()    ? 'p'
                 : t.is_socket()  ? 's'
                                  : '?';
        // The metadata (never following the final link) agrees with d_type.
        IoResult<zel::fs::Metadata> md = ent.metadata();
        EXPECT_TRUE(md.is_ok());
        if (md.is_ok()) {
            EXPECT_EQ(md.value().mode() & S_IFMT, t.mode & S_IFMT);
            EXPECT_EQ(md.value().ino(), ent.ino());
        }
        std::string name = S(ent.file_name_ref().as_bytes());
        // The expected path is a plain join, so callers pass dir without a trailing slash.
        EXPECT_EQ(S(ent.path().as_bytes()), dir + "/" + name);
        m[name] = {c, static_cast<unsigned long>(ent.ino())};
    }
    return m;
}

std::map<std::string, std::pair<char, unsigned long>> list_python(const std::string& dir) {
    // Each entry is printed as the name in hex, a type letter and the inode number. Hex leaves no
    // spaces or newlines in the name, so the output can be split on whitespace. The type comes
    // from a stat that does not follow links, like our metadata.
    std::string out = run_python(
        "import os,stat\n"
        "for e in os.scandir(" +
        pybytes(dir) +
        "):\n"
        "  m=e.stat(follow_symlinks=False).st_mode\n"
        "  t=\"d\" if stat.S_ISDIR(m) else \"l\" if stat.S_ISLNK(m) else \"f\" if stat.S_ISREG(m) else "
        "\"p\" if stat.S_ISFIFO(m) else \"s\" if stat.S_ISSOCK(m) else \"?\"\n"
        "  print(e.name.hex() if isinstance(e.name,bytes) else os.fsencode(e.name).hex(), t, e.inode())\n");
    std::map<std::string, std::pair<char, unsigned long>> m;
    std::istringstream in(out);
    std::string hex, t;
    unsigned long ino;
    while (in >> hex >> t >> ino) {
        std::string name;
        // Two hex digits make one byte, so 6162 becomes "ab".
        for (usize i = 0; i + 1 < hex.size(); i += 2)
            name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        m[name] = {t[0], ino};
    }
    return m;
}

// ---- listing ----

TEST(ReadDir, AgreesWithScandir) {
    TempDir t;
    t.write("file", "x");
    mkdir((t / "dir").c_str(), 0755);
    symlink("dir", (t / "link").c_str());
    symlink("nowhere", (t / "dangling").c_str());
    mkfifo((t / "fifo").c_str(), 0644);
    // Binding a Unix socket creates its file, which stays after the descriptor is closed.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string sp = t / "sock";
    // sun_path is a small fixed array. If the temporary path does not fit with its NUL, the socket
    // is left out, and the comparison still holds because both listings lack it.
    if (sp.size() < sizeof a.sun_path) {
        memcpy(a.sun_path, sp.c_str(), sp.size() + 1);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    close(s);
    t.write(std::string("bad\xff\xfe-utf8"), "");
    t.write(".hidden", "");
    std::map<std::string, std::pair<char, unsigned long>> ours = list_ours(t.path());
    EXPECT_EQ(ours, list_python(t.path()));
    EXPECT_EQ(ours.count("."), 0u);
    EXPECT_EQ(ours.count(".."), 0u);
    EXPECT_EQ(ours.count("bad\xff\xfe-utf8"), 1u);
}

TEST(ReadDir, DebugForms) {
    TempDir t;
    t.write("n\"q", "");
    IoResult<zel::fs::ReadDir> rd = zel::fs::read_dir(P(t.path()));
    ASSERT_TRUE(rd.is_ok());
    EXPECT_EQ(text(zel::format<"{:?}">(rd.value())), "\"" + t.path() + "\"");
    zel::Option<IoResult<zel::fs::DirEntry>> e = rd.value().next();
    ASSERT_TRUE(e.is_some());
    // The quote in the file name must come out escaped, so n"q is printed as n\"q.
    EXPECT_EQ(text(zel::format<"{:?}">(e.value().value())), "DirEntry(\"" + t.path() + "/n\\\"q\")");
}

TEST(ReadDir, ManyEntriesAndEmpty) {
    TempDir t;
    // The kernel reports "." and ".." even for an empty directory, so an empty map shows that both
    // are filtered out.
    EXPECT_TRUE(list_ours(t.path()).empty());
    for (int i = 0; i < 2000; ++i) t.write("e" + std::to_string(i), "");
    std::map<std::string, std::pair<char, unsigned long>> ours = list_ours(t.path());
    EXPECT_EQ(ours.size(), 2000u);
    EXPECT_EQ(ours, list_python(t.path()));
}

TEST(ReadDir, EntriesOutliveTheListing) {
    TempDir t;
    t.write("a", "");
    t.write("b", "");
    std::vector<zel::fs::DirEntry> kept;
    {
        IoResult<zel::fs::ReadDir> rd = zel::fs::read_dir(P(t.path()));
        ASSERT_TRUE(rd.is_ok());
        for (IoResult<zel::fs::DirEntry>& e : rd.value()) kept.push_back(std::move(e.value()));
        EXPECT_TRUE(rd.value().next().is_none());  // ended stays ended
    }
    ASSERT_EQ(kept.size(), 2u);
    // The stream is still open for the entries' metadata.
    for (zel::fs::DirEntry& e : kept) EXPECT_TRUE(e.metadata().is_ok());
}

// Names are kept in the entry up to the file-system limit of 255 bytes:
// every length up to it, through moves into a growing vector and move
// assignment, still names its file (the metadata goes by the name).
TEST(ReadDir, NamesUpToTheLimitSurviveMoves) {
    TempDir t;
    std::set<std::string> names;
    // The lengths differ, so the nine names do too. The fill letter varies as well: length 1 gives
    // 'b', and length 255 gives 'v' because 255 % 26 is 21.
    for (usize len : {1, 2, 15, 16, 31, 32, 100, 254, 255})
        names.insert(std::string(len, static_cast<char>('a' + len % 26)));
    // Each file holds its own name, so its size equals the length of its name and can later tell
    // which file the metadata belongs to.
    for (const std::string& n : names) t.write(n, n);
    EXPECT_EQ(list_ours(t.path()), list_python(t.path()));
    std::vector<zel::fs::DirEntry> kept;
    {
        IoResult<zel::fs::ReadDir> rd = zel::fs::read_dir(P(t.path()));
        ASSERT_TRUE(rd.is_ok());
        // No space is reserved, so the vector reallocates as it grows and moves the entries it
        // already holds.
        for (IoResult<zel::fs::DirEntry>& e : rd.value()) kept.push_back(std::move(e.value()));
    }
    ASSERT_EQ(kept.size(), names.size());
    // Move construction out of the last element, then move assignment over a live entry. The entry
    // that was at index 0 is lost, which is why one name fewer is expected below.
    zel::fs::DirEntry last = std::move(kept.back());
    kept.pop_back();
    kept[0] = std::move(last);
    std::set<std::string> seen;
    for (const zel::fs::DirEntry& e : kept) {
        std::string n = S(e.file_name_ref().as_bytes());
        seen.insert(n);
        EXPECT_EQ(S(e.path().as_bytes()), t / n);
        IoResult<zel::fs::Metadata> md = e.metadata();
        ASSERT_TRUE(md.is_ok()) << n.size();
        // An entry whose name was damaged by a move would fail the lookup or find a file of
        // another size.
        EXPECT_EQ(md.value().len(), n.size());
    }
    EXPECT_EQ(seen.size(), names.size() - 1);
    for (const std::string& n : seen) EXPECT_EQ(names.count(n), 1u);
}

TEST(ReadDir, Errors) {
    TempDir t;
    std::string f = t.write("file", "x");
    struct Case {
        std::string path;
        int code;
    } cases[] = {{t / "missing", ENOENT}, {f, ENOTDIR}, {f + "/x", ENOTDIR}};
    for (const Case& c : cases) {
        IoResult<zel::fs::ReadDir> r = zel::fs::read_dir(P(c.path));
        ASSERT_TRUE(r.is_err()) << c.path;
        EXPECT_EQ(os_code(r.error()), c.code) << c.path;
    }
    // Cut at the NUL, this path would be the existing directory and the listing would succeed.
    IoResult<zel::fs::ReadDir> r = zel::fs::read_dir(P(t.path() + std::string("\0x", 2)));
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(is_path_nul(r.error()));
    // Root ignores the mode bits and would open the directory, so the case is run for ordinary
    // users alone.
    if (!privileged()) {
        mkdir((t / "closed").c_str(), 0);
        IoResult<zel::fs::ReadDir> c = zel::fs::read_dir(P(t / "closed"));
        ASSERT_TRUE(c.is_err());
        EXPECT_EQ(c.error().kind(), ErrorKind::PermissionDenied);
    }
}

// ---- creation ----

// Each case on two copies of one fixture, ours against os.makedirs
// (exist_ok): the same outcome and the same resulting tree.
TEST(CreateDirAll, AgreesWithMakedirs) {
    // `differs`: where the rule here is not Python's. A level that exists
    // but is no directory (a dangling link) ends the walk with its
    // AlreadyExists; Python passes over it and reports the next mkdir's
    // NotFound.
    struct Case {
        const char* target;
        // The value -1 means that Python's outcome is expected; any other value is the errno
        // expected from our call.
        int differs = -1;
    } cases[] = {
        {"a/b/c"},       {"a"},          {"a/b"},        {"new/x/y/z"},     {"a/file/c"},     {"a/file"},
        {"a/b/../b/c2"}, {"a/./b/./c3"}, {"trail/ing/"}, {"a//dbl//slash"}, {"a/link/under"}, {"a/dangling/x", EEXIST}};
    for (const Case& c : cases) {
        TempDir ours, theirs;
        // Both copies get the same fixture with relative links, so each link resolves inside its
        // own copy. "a/link/under" must therefore create target/under in that copy.
        for (TempDir* t : {&ours, &theirs}) {
            mkdir((*t / "a").c_str(), 0755);
            t->write("a/file", "x");
            mkdir((*t / "target").c_str(), 0755);
            symlink("../target", (*t / "a/link").c_str());
            symlink("../none", (*t / "a/dangling").c_str());
        }
        IoResult<zel::Unit> r = zel::fs::create_dir_all(P(ours / c.target));
        std::string py = run_python(
            "import os\n"
            "try:\n"
            "  os.makedirs(" +
            pybytes(theirs / c.target) +
            ", exist_ok=True); print(0)\n"
            "except OSError as e: print(e.errno)\n");
        int expect = c.differs != -1 ? c.differs : std::stoi(py);
        if (c.differs != -1) {
            // Pins Python's side of the exception as well, so a Python that changes its answer is
            // noticed here.
            EXPECT_EQ(std::stoi(py), ENOENT);
        }
        EXPECT_EQ(r.is_ok() ? 0 : os_code(r.error()), expect) << c.target;
        // Paths are printed relative to the root and the lists are sorted, so the two temporary
        // names and the directory order don't affect the comparison. os.walk lists links to
        // directories without entering them.
        auto tree = [&](const std::string& root) {
            return run_python("import os\nfor d,ds,fs in sorted(os.walk(" + pybytes(root) +
                              ")):\n  print(os.path.relpath(d," + pybytes(root) + "), sorted(ds), sorted(fs))\n");
        };
        // Compared after failures too, so levels created before the error must agree with
        // Python's.
        EXPECT_EQ(tree(ours.path()), tree(theirs.path())) << c.target;
    }
}

TEST(CreateDirAll, EdgesAndConcurrentCreators) {
    EXPECT_TRUE(zel::fs::create_dir_all(P("/")).is_ok());
    // An empty path has no level to create and counts as success.
    EXPECT_TRUE(zel::fs::create_dir_all(P("")).is_ok());
    TempDir t;
    t.write("f", "");
    IoResult<zel::Unit> nd = zel::fs::create_dir_all(P(t / "f/sub"));
    ASSERT_TRUE(nd.is_err());
    EXPECT_EQ(nd.error().kind(), ErrorKind::NotADirectory);
    IoResult<zel::Unit> ae = zel::fs::create_dir(P(t / "f"));
    ASSERT_TRUE(ae.is_err());
    EXPECT_EQ(ae.error().kind(), ErrorKind::AlreadyExists);
    ASSERT_TRUE(zel::fs::create_dir(P(t / "one")).is_ok());
    // create_dir refuses a directory that is already there, while create_dir_all accepts it.
    IoResult<zel::Unit> again = zel::fs::create_dir(P(t / "one"));
    EXPECT_TRUE(again.is_err());
    EXPECT_TRUE(zel::fs::create_dir_all(P(t / "one")).is_ok());
    IoResult<zel::Unit> nul = zel::fs::create_dir_all(P(t / std::string("x\0y", 3)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_TRUE(is_path_nul(nul.error()));

    // The mode before the umask.
    mode_t old = umask(022);
    // A umask of 022 clears the write bits of group and others. 0751 has neither, so the mode must
    // arrive unchanged.
    ASSERT_TRUE(zel::fs::DirBuilder::new_().mode(0751).create(P(t / "m")).is_ok());
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((t / "m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u);

    // Deep, and several creators of the same path at once.
    std::string deep = t / "deep";
    // 1500 levels of two bytes add 3000 bytes, which leaves room for the temporary path below the
    // kernel's 4096-byte limit.
    for (int i = 0; i < 1500; ++i) deep += "/d";
    for (int round = 0; round < 4; ++round) {
        // The digit extends the last component, so round 0 creates 1499 levels "d" and then "d0",
        // while later rounds race for a single new directory under existing parents.
        std::string target = deep + std::to_string(round);
        std::vector<std::thread> th;
        // The elements are int because vector<bool> packs its elements into shared bits, and the
        // threads would then race when writing neighbouring results.
        std::vector<int> ok(6, 0);
        // A thread that loses the race for a level gets AlreadyExists from mkdir and has to go on
        // as if it had created the level itself.
        for (int i = 0; i < 6; ++i) th.emplace_back([&, i] { ok[i] = zel::fs::create_dir_all(P(target)).is_ok(); });
        for (auto& x : th) x.join();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(ok[i], 1) << round;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

// ---- removal ----

void build_tree(const std::string& root, int width, int depth) {
    // Each level above the last holds width files, width subdirectories and one link; the last
    // level is an empty directory. With width 2 and depth 2 that makes 7 directories, 6 files and
    // 3 links.
    mkdir(root.c_str(), 0755);
    if (depth == 0) return;
    for (int i = 0; i < width; ++i) {
        std::ofstream(root + "/f" + std::to_string(i)) << "data";
        build_tree(root + "/d" + std::to_string(i), width, depth - 1);
    }
    symlink("f0", (root + "/l").c_str());
}

TEST(RemoveDirAll, RemovesWhatRmtreeRemovesAndNothingElse) {
    TempDir t;
    // The links planted in the trees point here. Removing a tree must unlink them without entering
    // them, so the file kept here must survive both runs.
    std::string outside = t / "outside";
    mkdir(outside.c_str(), 0755);
    t.write("outside/keep", "precious");
    for (const char* who : {"ours", "python"}) {
        std::string root = t / who;
        build_tree(root, 3, 3);
        // One link sits at the top level and one further down, so both the root and a nested level
        // are checked.
        symlink(outside.c_str(), (root + "/to_outside").c_str());
        symlink(outside.c_str(), (root + "/d1/to_outside").c_str());
        mkfifo((root + "/d0/fifo").c_str(), 0644);
        // The name is not valid UTF-8, so the walk has to treat names as bytes.
        std::ofstream(root + "/d2/bad\xff\xfename") << "x";
        if (std::string(who) == "ours") {
            IoResult<zel::Unit> r = zel::fs::remove_dir_all(P(root));
            EXPECT_TRUE(r.is_ok());
        } else {
            EXPECT_EQ(run_python("import shutil\nshutil.rmtree(" + pybytes(root) + "); print(\"ok\")\n"), "ok\n");
        }
        EXPECT_TRUE(gone(root)) << who;
        std::ifstream in(outside + "/keep");
        std::string s;
        in >> s;
        EXPECT_EQ(s, "precious") << who;
    }
}

TEST(RemoveDirAll, LinksFilesAndErrors) {
    TempDir t;
    mkdir((t / "target").c_str(), 0755);
    t.write("target/f", "x");
    // A link given as the root is itself removed; the directory it names and the file inside it
    // stay.
    symlink((t / "target").c_str(), (t / "link").c_str());
    ASSERT_TRUE(zel::fs::remove_dir_all(P(t / "link")).is_ok());
    EXPECT_TRUE(gone(t / "link"));
    EXPECT_FALSE(gone(t / "target/f"));

    std::string f = t.write("file", "x");
    IoResult<zel::Unit> r = zel::fs::remove_dir_all(P(f));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(os_code(r.error()), ENOTDIR);
    EXPECT_EQ(r.error().kind(), ErrorKind::NotADirectory);
    EXPECT_FALSE(gone(f));

    IoResult<zel::Unit> m = zel::fs::remove_dir_all(P(t / "missing"));
    ASSERT_TRUE(m.is_err());
    EXPECT_EQ(m.error().kind(), ErrorKind::NotFound);
    // Cut at its NUL, the name would be the existing directory "target", and the call would delete
    // it instead of failing.
    IoResult<zel::Unit> n = zel::fs::remove_dir_all(P(t / std::string("target\0", 7)));
    ASSERT_TRUE(n.is_err());
    EXPECT_TRUE(is_path_nul(n.error()));
}

// Run as an unprivileged user: a privileged process ignores the mode bits,
// so it gives them up in a child first (the tree is handed to that user).
TEST(RemoveDirAll, UnreadableLevelMidWalk) {
    TempDir t;
    std::string root = t / "tree";
    build_tree(root, 2, 2);
    const uid_t nobody = 65534;
    if (privileged()) {
        // The temporary directory itself is handed over too, since removing the root needs write
        // permission in its parent. With -h the links change owner, not their targets.
        std::string own = "chown -R -h 65534:65534 '" + t.path() + "' 2>/dev/null";
        if (system(own.c_str()) != 0) GTEST_SKIP() << "no unprivileged user to change to in this user namespace";
    }
    // Mode 0 keeps even the owner from opening d1, so its contents can't be listed.
    chmod((root + "/d1").c_str(), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process has no right to change
        // its group. Status 254 marks a change that was refused, which the parent turns into a
        // skip.
        if (privileged() && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(254);
        IoResult<zel::Unit> r = zel::fs::remove_dir_all(P(root));
        if (r.is_ok()) _exit(0);
        // Status 1 is the expected EACCES and 2 any other error; a removal that claims success has
        // already left with 0.
        _exit(r.error().kind() == ErrorKind::PermissionDenied && os_code(r.error()) == EACCES ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "no unprivileged user to change to in this user namespace";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The first failure ends the walk: the level and the root stay.
    EXPECT_FALSE(gone(root + "/d1"));
    // Nothing is asserted about d0 and the files, because how many of them went before the failure
    // depends on the order of the listing.
    EXPECT_FALSE(gone(root));
}

// A chain of `depth` directories, one file in each, made relative to each
// level (the full path is far longer than PATH_MAX).
void build_deep(const std::string& root, int depth) {
    // Works from the descriptor of the current level and closes it once the next is open, so the
    // depth is limited neither by the path length nor by the number of descriptors. The innermost
    // directory stays empty.
    mkdir(root.c_str(), 0755);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        int f = openat(fd, "file", O_WRONLY | O_CREAT, 0644);
        close(f);
        mkdirat(fd, "level", 0755);
        int next = openat(fd, "level", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
}

// In a child: the limit on descriptors set low, the removal run, the
// outcome reported as the exit status (0 success, else the errno, 255 on
// any other error).
int remove_in_child(const std::string& root, rlim_t extra_fds) {
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors inherited from the test process would take up the small allowance, so those
        // from 3 up are closed first.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // The limit bounds descriptor numbers, and 0 to 2 are reserved for the standard streams.
        // With extra_fds at 2 the limit is 5, leaving numbers 3 and 4.
        rlimit rl{3 + extra_fds, 3 + extra_fds};
        setrlimit(RLIMIT_NOFILE, &rl);
        IoResult<zel::Unit> r = zel::fs::remove_dir_all(P(root));
        _exit(r.is_ok() ? 0 : (os_code(r.error()) > 0 && os_code(r.error()) < 255 ? os_code(r.error()) : 255));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 1000 plus the signal number, which can't be mistaken for an
    // exit status, as those end at 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(RemoveDirAll, DeeperThanTheDescriptorLimit) {
    TempDir t;
    std::string root = t / "deep";
    // At six bytes for each "/level", the innermost path adds 30000 bytes, so the tree can't be
    // removed through full paths either. The allowance below is taken from the walk's own constant
    // and follows it when that changes.
    build_deep(root, 5000);
    // Far fewer descriptors than levels: the walk keeps its use bounded.
    EXPECT_EQ(remove_in_child(root, zel::sys::fs::unix_::remove_dir_impl::OPEN_LEVELS + 8), 0);
    EXPECT_TRUE(gone(root));
}

TEST(RemoveDirAll, TooFewDescriptors) {
    TempDir t;
    std::string root = t / "deep";
    build_deep(root, 100);
    // Two descriptors: the root and one level; the third open fails.
    EXPECT_EQ(remove_in_child(root, 2), EMFILE);
    // The failed run must leave a tree that a later call can still finish. The second run gets 64
    // descriptors, still fewer than the 100 levels.
    EXPECT_FALSE(gone(root));
    EXPECT_EQ(remove_in_child(root, 64), 0);
    EXPECT_TRUE(gone(root));
}

// Another process keeps swapping a directory of the tree for a link to a
// directory outside it; whatever the interleaving, nothing outside goes.
TEST(RemoveDirAll, SwappedForALinkNeverLeavesTheTree) {
    TempDir t;
    std::string outside = t / "outside";
    mkdir(outside.c_str(), 0755);
    // Marker files outside the tree: a walk that followed the swapped link would delete some of
    // them.
    for (int i = 0; i < 20; ++i) t.write("outside/keep" + std::to_string(i), "x");
    mkdir((outside + "/sub").c_str(), 0755);
    t.write("outside/sub/keep", "x");
    // A single run may miss the moment between looking at the directory and opening it, so the
    // race is repeated many times.
    int rounds = 150;
    for (int round = 0; round < rounds; ++round) {
        std::string root = t / "tree";
        build_tree(root, 2, 2);
        std::string victim = root + "/d0", moved = t / "moved";
        // The extra files give the walk more to do inside the directory being swapped, which
        // widens the window for the race.
        for (int i = 0; i < 20; ++i) std::ofstream(victim + "/x" + std::to_string(i)) << "x";
        pid_t pid = fork();
        if (pid == 0) {
            std::string lnk = t / "lnk";
            for (int i = 0; i < 2000; ++i) {
                // The directory moves away and a link takes its name.
                if (rename(victim.c_str(), moved.c_str()) == 0) {
                    // The link is made under a spare name and renamed into place, so it appears
                    // under the victim's name complete and in one step.
                    symlink(outside.c_str(), lnk.c_str());
                    rename(lnk.c_str(), victim.c_str());
                    unlink(lnk.c_str());
                    // And back.
                    if (rename(moved.c_str(), victim.c_str()) != 0) {}
                }
            }
            _exit(0);
        }
        (void)zel::fs::remove_dir_all(P(root));
        // The result of the removal is ignored, since a swap may make it fail. The child is killed
        // and reaped before the checks, so it changes nothing during them or during the cleanup.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (int i = 0; i < 20; ++i) ASSERT_FALSE(gone(outside + "/keep" + std::to_string(i))) << round;
        ASSERT_FALSE(gone(outside + "/sub/keep")) << round;
        // The next round uses the same names, so whatever the race left behind must go. rm unlinks
        // a link given to it and does not enter its target.
        std::string cleanup = "rm -rf '" + root + "' '" + moved + "' '" + (t / "lnk") + "'";
        ASSERT_EQ(system(cleanup.c_str()), 0);
    }
}

// ---- single calls ----

TEST(PathCalls, CanonicalizeAgreesWithRealpathStrict) {
    TempDir t;
    mkdir((t / "a").c_str(), 0755);
    mkdir((t / "a/b").c_str(), 0755);
    t.write("a/b/f", "");
    symlink("b", (t / "a/lb").c_str());
    // The target is resolved from a, so it leads through "../a/lb/f" to a/b/f, and lf2 adds one
    // more link in front of it.
    symlink("../a/lb/f", (t / "a/lf").c_str());
    symlink("lf", (t / "a/lf2").c_str());
    symlink("nowhere", (t / "dangling").c_str());
    // The two links name each other, so resolving either one never reaches a file and must fail.
    symlink("loop2", (t / "loop1").c_str());
    symlink("loop1", (t / "loop2").c_str());
    std::string long_name(200, 'n');
    mkdir((t / long_name).c_str(), 0755);
    // Besides plain paths there are links within and at the end of a path, dot components, a
    // trailing slash, and failing cases: a dangling link, a missing name, a loop, and a path that
    // goes on through a regular file.
    const char* rels[] = {"a",         "a/b/f",    "a/lb",    "a/lb/f", "a/lf",    "a/lf2", "a/./b/../b/f",
                          "a/lb/../b", "dangling", "missing", "loop1",  "a/b/f/x", "a/b/",  "."};
    std::vector<std::string> paths;
    for (const char* r : rels) paths.push_back(t / r);
    std::string deep = t.path();
    // Each round adds 204 bytes and steps back out again, so the input grows by 612 bytes while
    // its canonical form stays the temporary directory itself.
    for (int i = 0; i < 3; ++i) deep += "/" + long_name + "/..";
    paths.push_back(deep);  // longer than the stack buffer
    for (const std::string& p : paths) {
        std::string py = run_python(
            "import os\n"
            "try: print(\"ok\", os.path.realpath(" +
            pybytes(p) +
            ", strict=True).hex())\n"
            "except OSError as e: print(\"err\", e.errno)\n");
        IoResult<zel::path::PathBuf> r = zel::fs::canonicalize(P(p));
        // Our result is written in the form the script prints, "ok" with the path in hex or "err"
        // with the errno, so one comparison covers both success and failure.
        std::ostringstream ours;
        if (r.is_ok()) {
            ours << "ok ";
            for (unsigned char c : S(r.value().as_bytes())) {
                char h[3];
                snprintf(h, sizeof h, "%02x", c);
                ours << h;
            }
        } else {
            ours << "err " << os_code(r.error());
        }
        EXPECT_EQ(ours.str() + "\n", py) << p;
    }
}

TEST(PathCalls, LinksRenameRemove) {
    TempDir t;
    std::string f = t.write("f", "content");
    // A target longer than the first 256-byte buffer comes back whole.
    std::string long_target(1000, 'x');
    for (std::string target :
         {std::string("f"), long_target, std::string(255, 'y'), std::string(256, 'z'), std::string("bad\xff")}) {
        // The name is reused for each target and symlink does not replace an existing one, so the
        // old link is removed first. The targets need not exist, because the link merely stores
        // their bytes.
        std::string l = t / "sl";
        unlink(l.c_str());
        ASSERT_TRUE(zel::fs::os::unix_::symlink(P(target), P(l)).is_ok());
        // readlink cuts a long target without an error, so a result that exactly fills the buffer
        // may be incomplete. The lengths 255 and 256 lie on either side of that case.
        IoResult<zel::path::PathBuf> r = zel::fs::read_link(P(l));
        ASSERT_TRUE(r.is_ok());
        std::string py = run_python("import os\nprint(os.readlink(" + pybytes(l) + ").hex())\n");
        std::string ours;
        for (unsigned char c : S(r.value().as_bytes())) {
            char h[3];
            snprintf(h, sizeof h, "%02x", c);
            ours += h;
        }
        EXPECT_EQ(ours + "\n", py);
    }
    IoResult<zel::path::PathBuf> nl = zel::fs::read_link(P(f));
    ASSERT_TRUE(nl.is_err());
    EXPECT_EQ(os_code(nl.error()), EINVAL);

    // A hard link to a symbolic link is a link to the link itself.
    unlink((t / "sl").c_str());
    symlink("f", (t / "sl").c_str());
    ASSERT_TRUE(zel::fs::hard_link(P(t / "sl"), P(t / "hl")).is_ok());
    struct stat a, b;
    ASSERT_EQ(lstat((t / "hl").c_str(), &a), 0);
    ASSERT_EQ(lstat((t / "sl").c_str(), &b), 0);
    EXPECT_TRUE(S_ISLNK(a.st_mode));
    // An equal inode number shows a second name for the same link, not a new link with the same
    // target.
    EXPECT_EQ(a.st_ino, b.st_ino);

    ASSERT_TRUE(zel::fs::rename(P(f), P(t / "g")).is_ok());
    EXPECT_TRUE(gone(f));
    EXPECT_FALSE(gone(t / "g"));
    // The name f went with the first rename, so repeating it finds no source.
    IoResult<zel::Unit> rr = zel::fs::rename(P(f), P(t / "h"));
    ASSERT_TRUE(rr.is_err());
    EXPECT_EQ(rr.error().kind(), ErrorKind::NotFound);

    mkdir((t / "d").c_str(), 0755);
    t.write("d/x", "");
    // The directory must be empty before remove_dir takes it, and remove_file must refuse it in
    // any state; once x is gone the same call succeeds.
    IoResult<zel::Unit> ne = zel::fs::remove_dir(P(t / "d"));
    ASSERT_TRUE(ne.is_err());
    EXPECT_EQ(ne.error().kind(), ErrorKind::DirectoryNotEmpty);
    IoResult<zel::Unit> isd = zel::fs::remove_file(P(t / "d"));
    ASSERT_TRUE(isd.is_err());
    EXPECT_EQ(os_code(isd.error()), EISDIR);
    ASSERT_TRUE(zel::fs::remove_file(P(t / "d/x")).is_ok());
    ASSERT_TRUE(zel::fs::remove_dir(P(t / "d")).is_ok());
    EXPECT_TRUE(gone(t / "d"));

    // A NUL in either name stops the call before the kernel sees it.
    std::string nul = t / std::string("g\0", 2);
    std::vector<IoResult<zel::Unit>> results;
    results.push_back(zel::fs::rename(P(nul), P(t / "z")));
    results.push_back(zel::fs::rename(P(t / "g"), P(nul)));
    results.push_back(zel::fs::hard_link(P(nul), P(t / "z")));
    results.push_back(zel::fs::os::unix_::symlink(P(t / "g"), P(nul)));
    results.push_back(zel::fs::remove_file(P(nul)));
    results.push_back(zel::fs::remove_dir(P(nul)));
    for (IoResult<zel::Unit>& r : results) {
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(is_path_nul(r.error()));
    }
    EXPECT_FALSE(gone(t / "g"));
}

TEST(PathCalls, Exists) {
    TempDir t;
    t.write("f", "");
    symlink("f", (t / "good").c_str());
    symlink("nowhere", (t / "dangling").c_str());
    struct Case {
        std::string p;
        bool want;
    } cases[] = {{t / "f", true},        {t / "good", true},       {t / "dangling", false},
                 {t / "missing", false}, {t / "missing/x", false}, {t.path(), true}};
    for (const Case& c : cases) {
        // The check follows links, so a dangling one counts as absent although the link itself is
        // there. A missing parent also gives false and not an error.
        IoResult<bool> r = zel::fs::exists(P(c.p));
        ASSERT_TRUE(r.is_ok()) << c.p;
        EXPECT_EQ(r.value(), c.want) << c.p;
    }
    // Neither true nor false: the error.
    IoResult<bool> nd = zel::fs::exists(P(t / "f/x"));
    ASSERT_TRUE(nd.is_err());
    EXPECT_EQ(os_code(nd.error()), ENOTDIR);
    IoResult<bool> nul = zel::fs::exists(P(t / std::string("f\0", 2)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_TRUE(is_path_nul(nul.error()));
}

// ---- directory handles ----

zel::sys::fs::unix_::OpenOptions reading() {
    zel::sys::fs::unix_::OpenOptions o;
    o.read = true;
    return o;
}

TEST(DirHandle, RelativeOperations) {
    TempDir t;
    zel::sys::fs::unix_::OpenOptions create;
    // The umask can clear bits of the requested 0600 but add none, so the check below for no group
    // or other permissions holds under any umask.
    create.write = true;
    create.create = true;
    create.mode = 0600;
    mkdir((t / "a").c_str(), 0755);
    mkdir((t / "b").c_str(), 0755);
    IoResult<zel::fs::Dir> a = zel::fs::Dir::open(P(t / "a"), reading());
    IoResult<zel::fs::Dir> b = zel::fs::Dir::open_for_traversal(P(t / "b"));
    ASSERT_TRUE(a.is_ok());
    ASSERT_TRUE(b.is_ok());
    ASSERT_TRUE(a.value().create_dir(P("sub")).is_ok());
    IoResult<zel::sys::fs::unix_::File> f = a.value().open_file(P("sub/file"), create);
    ASSERT_TRUE(f.is_ok());
    struct stat fst;
    ASSERT_EQ(stat((t / "a/sub/file").c_str(), &fst), 0);
    EXPECT_EQ(fst.st_mode & 0077, 0u);
    IoResult<zel::fs::Dir> sub = a.value().open_dir(P("sub"), reading());
    ASSERT_TRUE(sub.is_ok());
    // Each name is resolved against its own handle, "file" in a/sub and "moved" in b, so the file
    // moves between directories without a full path.
    ASSERT_TRUE(sub.value().rename(P("file"), b.value(), P("moved")).is_ok());
    EXPECT_FALSE(gone(t / "b/moved"));
    IoResult<zel::fs::Dir> c = b.value().try_clone();
    ASSERT_TRUE(c.is_ok());
    // Numbers 0 to 2 belong to the standard streams, and a clone placed there would be taken for
    // one of them. Close-on-exec must be set on the copy itself, because a plain dup does not
    // carry it over.
    EXPECT_GE(c.value().as_raw_fd(), 3);
    EXPECT_NE(c.value().as_raw_fd(), b.value().as_raw_fd());
    EXPECT_EQ(fcntl(c.value().as_raw_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Removing the file through the clone shows that it refers to the same directory as b.
    ASSERT_TRUE(c.value().remove_file(P("moved")).is_ok());
    IoResult<zel::fs::Metadata> md = sub.value().metadata();
    ASSERT_TRUE(md.is_ok());
    EXPECT_TRUE(md.value().file_type().is_dir());
    // The file has been moved out, so sub is empty and can be removed even while its own handle is
    // still open.
    ASSERT_TRUE(a.value().remove_dir(P("sub")).is_ok());
    EXPECT_TRUE(gone(t / "a/sub"));

    // No containment: ".." and absolute names reach outside the directory.
    ASSERT_TRUE(a.value().create_dir(P("../escaped")).is_ok());
    EXPECT_FALSE(gone(t / "escaped"));
    // An absolute name is resolved from the root, and the directory handle plays no part in it.
    ASSERT_TRUE(a.value().remove_dir(P(t / "escaped")).is_ok());
    EXPECT_TRUE(gone(t / "escaped"));

    // Debug: built as a file's, named "Dir"; the path as /proc/self/fd
    // gives it (readlink as the oracle).
    char target[4096];
    // readlink adds no terminating NUL, so the string is built below from the returned length.
    ssize_t tn = readlink(("/proc/self/fd/" + std::to_string(a.value().as_raw_fd())).c_str(), target, sizeof target);
    ASSERT_GT(tn, 0);
    EXPECT_EQ(text(zel::format<"{:?}">(a.value())), "Dir { fd: " + std::to_string(a.value().as_raw_fd()) +
                                                        ", path: \"" + std::string(target, tn) +
                                                        "\", read: true, write: false }");
    // The kernel gives the resolved path, so this equality needs a temporary path without symbolic
    // links in it.
    EXPECT_EQ(std::string(target, tn), t / "a");
    EXPECT_EQ(text(zel::format<"{:#?}">(b.value())).rfind("Dir {\n    fd: ", 0), 0u);

    IoResult<zel::fs::Dir> nf = zel::fs::Dir::open(P(t.write("file", "")), reading());
    ASSERT_TRUE(nf.is_err());
    EXPECT_EQ(os_code(nf.error()), ENOTDIR);
    // The options are checked as for files, before any call.
    IoResult<zel::fs::Dir> none = zel::fs::Dir::open(P(t / "a"), zel::sys::fs::unix_::OpenOptions{});
    // Neither reading nor writing is asked for, which is refused even though the directory exists.
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(none.error().kind(), ErrorKind::InvalidInput);
    IoResult<zel::Unit> nul = a.value().create_dir(P(std::string("x\0", 2)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_TRUE(is_path_nul(nul.error()));
}

}  // namespace

// ---- ownership, FIFOs, root change ----

namespace {

namespace ux = zel::sys::fs::unix_;

// "uid gid" of the path as Python's os.stat (or os.lstat) reports it.
std::string py_owner(const std::string& p, const char* fn) {
    // The caller picks "stat" to see the owner of a link's target or "lstat" for the link itself.
    return run_python("import os; s = os." + std::string(fn) + "(" + pybytes(p) +
                      "); print(s.st_uid, s.st_gid, end=\"\")");
}
std::string owner(unsigned uid, unsigned gid) { return std::to_string(uid) + " " + std::to_string(gid); }

TEST(Ownership, ChownLchownFchownAgreeWithPython) {
    TempDir t;
    std::string f = t.write("f", "x");
    std::string l = t / "l";
    ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
    unsigned uid0 = getuid(), gid0 = getgid();
    // Root can give the file away (where the user namespace maps the ids);
    // anyone can "change" to what they are.
    std::string probe = t.write("probe", "");
    // A separate file is tried, so f keeps its first owner for the checks below. Being root is not
    // enough, as a user namespace may not map id 65534 and the kernel then refuses.
    bool give_away = privileged() && ::chown(probe.c_str(), 65534, 65534) == 0;
    // Without that right both ids are the caller's own, so the calls below must still succeed and
    // leave the owner as it was.
    unsigned uid = give_away ? 65534 : uid0, gid = give_away ? 65534 : gid0;
    using zel::Option;
    using zel::u32;

    // An absent id (-1) leaves that id as it is.
    ASSERT_TRUE(ux::chown(P(f), Option<u32>(uid), Option<u32>(zel::None)).is_ok());
    // Each step builds on the one before. Where root may give files away and starts with group 0,
    // the owner reads "65534 0" here and "65534 65534" after the group is changed alone.
    EXPECT_EQ(py_owner(f, "stat"), owner(uid, gid0));
    ASSERT_TRUE(ux::chown(P(f), Option<u32>(zel::None), Option<u32>(gid)).is_ok());
    EXPECT_EQ(py_owner(f, "stat"), owner(uid, gid));
    ASSERT_TRUE(ux::chown(P(f), Option<u32>(zel::None), Option<u32>(zel::None)).is_ok());
    EXPECT_EQ(py_owner(f, "stat"), owner(uid, gid));

    // chown follows the link; lchown changes the link itself.
    ASSERT_TRUE(ux::chown(P(l), Option<u32>(uid0), Option<u32>(gid0)).is_ok());
    EXPECT_EQ(py_owner(f, "stat"), owner(uid0, gid0));
    ASSERT_TRUE(ux::lchown(P(l), Option<u32>(uid), Option<u32>(zel::None)).is_ok());
    EXPECT_EQ(py_owner(l, "lstat"), owner(uid, gid0));
    // The target must keep its owner while the link's own changes, which is what separates lchown
    // from chown.
    EXPECT_EQ(py_owner(f, "stat"), owner(uid0, gid0));

    int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(ux::fchown(fd, Option<u32>(zel::None), Option<u32>(gid)).is_ok());
    EXPECT_EQ(py_owner(f, "stat"), owner(uid0, gid));
    close(fd);

    // Failures: the kernel's error, a NUL before any call, a closed
    // descriptor; without privilege, giving a file away.
    IoResult<zel::Unit> missing = ux::chown(P(t / "missing"), Option<u32>(uid0), Option<u32>(zel::None));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    IoResult<zel::Unit> nul = ux::lchown(P(t / std::string("f\0", 2)), Option<u32>(zel::None), Option<u32>(zel::None));
    ASSERT_TRUE(nul.is_err());
    EXPECT_TRUE(is_path_nul(nul.error()));
    // fd was closed above and its number is used again on purpose. Nothing may open a descriptor
    // in between, or the number could refer to a new file and the call would succeed.
    IoResult<zel::Unit> bad = ux::fchown(fd, Option<u32>(zel::None), Option<u32>(zel::None));
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(os_code(bad.error()), EBADF);
    // An ordinary user may not give a file to another user, while root could, so the refusal is
    // tested without privilege alone.
    if (!privileged()) {
        IoResult<zel::Unit> away = ux::chown(P(f), Option<u32>(uid0 + 1), Option<u32>(zel::None));
        ASSERT_TRUE(away.is_err());
        EXPECT_EQ(os_code(away.error()), EPERM);
    }
}

TEST(Fifo, CreatesAFifoAndRefusesAnExistingName) {
    TempDir t;
    std::string p = t / "fifo";
    // A fixed umask makes the result predictable: 0666 & ~022 is 0644, which Python prints as
    // 0o644.
    mode_t old = umask(022);
    IoResult<zel::Unit> r = ux::mkfifo(P(p), 0666);
    umask(old);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(run_python("import os, stat; m = os.stat(" + pybytes(p) +
                         ").st_mode; print(stat.S_ISFIFO(m), oct(stat.S_IMODE(m)), end=\"\")"),
              "True 0o644");
    IoResult<zel::Unit> again = ux::mkfifo(P(p), 0600);
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(again.error().kind(), ErrorKind::AlreadyExists);
    // A name in use is refused whatever it stands for, a FIFO or a regular file.
    IoResult<zel::Unit> on_file = ux::mkfifo(P(t.write("file", "")), 0600);
    ASSERT_TRUE(on_file.is_err());
    EXPECT_EQ(on_file.error().kind(), ErrorKind::AlreadyExists);
    IoResult<zel::Unit> no_parent = ux::mkfifo(P(t / "missing/fifo"), 0600);
    ASSERT_TRUE(no_parent.is_err());
    EXPECT_EQ(no_parent.error().kind(), ErrorKind::NotFound);
    IoResult<zel::Unit> nul = ux::mkfifo(P(t / std::string("x\0", 2)), 0600);
    ASSERT_TRUE(nul.is_err());
    EXPECT_TRUE(is_path_nul(nul.error()));
}

TEST(Chroot, InAChild) {
    TempDir t;
    t.write("marker", "");
    if (!privileged()) {
        // Without privilege the kernel refuses.
        IoResult<zel::Unit> r = ux::chroot(P(t.path()));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(os_code(r.error()), EPERM);
        return;
    }
    pid_t pid = fork();
    // The root directory belongs to the whole process, so the change is made in a child and the
    // other tests keep theirs. Status 3 means that even root was refused and leads to a skip,
    // while 2, 4 and 5 are failures.
    if (pid == 0) {
        IoResult<zel::Unit> r = ux::chroot(P(t.path()));
        if (r.is_err()) _exit(os_code(r.error()) == EPERM ? 3 : 2);
        // chroot leaves the working directory where it was, possibly outside the new root, so the
        // child moves to the new root before looking around.
        if (chdir("/") != 0) _exit(4);
        struct stat st;
        // The marker is now at the root; the old path is gone from view.
        _exit(stat("/marker", &st) == 0 && stat(t.path().c_str(), &st) != 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "root without the right to change root (a confined namespace)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A missing directory and a file: the kernel's errors.
    IoResult<zel::Unit> missing = ux::chroot(P(t / "missing"));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    IoResult<zel::Unit> file = ux::chroot(P(t / "marker"));
    ASSERT_TRUE(file.is_err());
    EXPECT_EQ(os_code(file.error()), ENOTDIR);
}

}  // namespace
