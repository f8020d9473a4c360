// Paths as components. Python's pathlib splits POSIX paths into the same
// components for paths that do not start with "./" or "//", so it is the
// oracle for components, starts_with, strip_prefix and parent over a set
// of awkward paths; the cases where the models differ, and the exact bytes
// that pushing and popping produce, are in tables.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zel/alloc_layer/path/path_buf.hpp"
#include "zel/base/path/path.hpp"

using zel::Bytes;
using zel::Option;
using zel::path::Path;
using zel::path::PathBuf;

namespace {

// A Path borrows its bytes: from a string that outlives it, or from a C
// string (the literals and case tables); never from a temporary.
Path path_of(const std::string& s) { return Path(Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size())); }
Path path_of(const char* s) { return Path(Bytes(reinterpret_cast<const zel::u8*>(s), std::strlen(s))); }
Path path_of(std::string&&) = delete;
std::string str_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// Components joined by '|', the root as "/".
std::string parts(Path p) {
    std::string out;
    zel::path::Components it = p.components();
    for (Option<zel::path::Component> c = it.next(); c.is_some(); c = it.next()) {
        if (!out.empty()) out += "|";
        out += str_of(c.value().bytes);
    }
    return out;
}

const std::vector<std::string> PATHS = {
    "/",
    "/a",
    "/a/",
    "/a//b",
    "/a/./b",
    "/a/b/.",
    "/a/b/..",
    "/ab",
    "/a/b",
    "/a/bc",
    "a",
    "a/b",
    "a//b/",
    "a/./b/.",
    "..",
    "../a",
    "a/..",
    "/sys/fs/cgroup",
    "/sys/fs/cgroup/",
    "/sys/fs/cgroupx",
    "/sys/fs/cgroup/a/b",
    "/sys/fs/cgroup/../x",
    "a:b/c,d",
    "/\xc3\xa9/x",
};

// One line per path with pathlib's components and parent, then one per
// pair (path, base) with whether it is relative to base and the rest.
std::vector<std::string> pathlib_answers() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zel_path_XXXXXX";
    int fd = mkstemp(tmpl.data());
    close(fd);
    {
        std::ofstream f(tmpl, std::ios::binary);
        for (auto& p : PATHS) f << p << '\0';
    }
    std::string cmd =
        "python3 -c '\n"
        "import sys, os\n"
        "from pathlib import PurePosixPath as P\n"
        "ps = [os.fsdecode(x) for x in open(sys.argv[1], \"rb\").read().split(b\"\\0\")[:-1]]\n"
        "enc = lambda s: os.fsencode(s).decode(\"latin-1\")\n"
        "for p in ps:\n"
        "    q = P(p)\n"
        "    par = \"-\" if q.parent == q else \"|\".join(q.parent.parts)\n"
        "    print(enc(\"|\".join(q.parts)) + \"\\t\" + enc(par))\n"
        "for p in ps:\n"
        "    for b in ps:\n"
        "        r = P(p).is_relative_to(b)\n"
        "        print((\"1\\t\" + enc(\"|\".join(P(p).relative_to(b).parts))) if r else \"0\\t\")\n"
        "' " +
        tmpl;
    std::vector<std::string> lines;
    FILE* out = popen(cmd.c_str(), "r");
    if (out) {
        std::string all;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) all.append(buf, n);
        pclose(out);
        std::istringstream in(all);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    unlink(tmpl.c_str());
    return lines;
}

// Bytes back from the latin-1 spelling the script prints.
std::string from_latin1(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) out += static_cast<char>(c);
        else out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
    }
    return out;
}

TEST(Path, AgreesWithPathlib) {
    std::vector<std::string> lines = pathlib_answers();
    ASSERT_EQ(lines.size(), PATHS.size() + PATHS.size() * PATHS.size()) << "python3 did not answer";
    size_t k = 0;
    for (auto& p : PATHS) {
        std::string line = from_latin1(lines[k++]);
        std::string want_parts = line.substr(0, line.find('\t')), want_parent = line.substr(line.find('\t') + 1);
        EXPECT_EQ(parts(path_of(p)), want_parts) << p;
        Option<Path> parent = path_of(p).parent();
        if (want_parent == "-") EXPECT_TRUE(parent.is_none()) << p;
        else if (parent.is_none()) ADD_FAILURE() << p << " has no parent";
        else EXPECT_EQ(parts(parent.value()), want_parent) << p;
    }
    for (auto& p : PATHS)
        for (auto& b : PATHS) {
            std::string line = from_latin1(lines[k++]);
            bool related = line[0] == '1';
            EXPECT_EQ(path_of(p).starts_with(path_of(b)), related) << p << " / " << b;
            Option<Path> rest = path_of(p).strip_prefix(path_of(b));
            EXPECT_EQ(rest.is_some(), related) << p << " / " << b;
            if (rest.is_some() && related) {
                EXPECT_EQ(parts(rest.value()), line.substr(2)) << p << " / " << b;
            }
        }
}

// Where pathlib's model is not this one: a leading "./" stays a component,
// "//" is an ordinary root, the empty path is a prefix of every path and
// has no parent, a single name's parent is the empty path, and the bytes
// of a parent or a rest are a piece of the original.
TEST(Path, OwnCases) {
    struct {
        const char* path;
        const char* parts;
        const char* parent;     // null: none
        const char* file_name;  // null: none
    } cases[] = {
        {"", "", nullptr, nullptr},      {".", ".", "", nullptr},           {"./a", ".|a", ".", "a"},
        {"./.", ".", "", nullptr},       {"//a", "/|a", "/", "a"},          {"a", "a", "", "a"},
        {"/a//b//", "/|a|b", "/a", "b"}, {"/a/./b/./", "/|a|b", "/a", "b"}, {"a/..", "a|..", "a", nullptr},
        {"/", "/", nullptr, nullptr},
    };
    for (auto& c : cases) {
        Path p = path_of(c.path);
        EXPECT_EQ(parts(p), c.parts) << c.path;
        Option<Path> parent = p.parent();
        ASSERT_EQ(parent.is_some(), c.parent != nullptr) << c.path;
        if (c.parent) {
            EXPECT_EQ(str_of(parent.value().as_bytes()), c.parent) << c.path;
        }
        Option<Bytes> name = p.file_name();
        ASSERT_EQ(name.is_some(), c.file_name != nullptr) << c.path;
        if (c.file_name) {
            EXPECT_EQ(str_of(name.value()), c.file_name) << c.path;
        }
    }
    EXPECT_TRUE(path_of("/a").starts_with(path_of("")));
    EXPECT_TRUE(path_of("").starts_with(path_of("")));
    EXPECT_FALSE(path_of("a").starts_with(path_of("./a")));
    EXPECT_FALSE(path_of("a").starts_with(path_of("/")));
    EXPECT_EQ(str_of(path_of("/sys/fs/cgroup/a/b/").strip_prefix(path_of("/sys/fs/cgroup")).value().as_bytes()), "a/b");
    EXPECT_EQ(str_of(path_of("x/y//z/.").strip_prefix(path_of("x")).value().as_bytes()), "y//z");
    EXPECT_EQ(str_of(path_of("/a").strip_prefix(path_of("/")).value().as_bytes()), "a");
    EXPECT_EQ(str_of(path_of("/a").strip_prefix(path_of("/a")).value().as_bytes()), "");
}

TEST(PathBuf, PushAndPop) {
    struct {
        const char* base;
        const char* pushed;
        const char* joined;
    } pushes[] = {
        {"/sys/fs/cgroup", "a/b", "/sys/fs/cgroup/a/b"},
        {"/sys/fs/cgroup/", "a/b", "/sys/fs/cgroup/a/b"},
        {"/sys/fs/cgroup", "", "/sys/fs/cgroup/"},
        {"/sys/fs/cgroup/", "", "/sys/fs/cgroup/"},
        {"", "a", "a"},
        {"a", "/b", "/b"},
        {"/", "b", "/b"},
        {"a//", "b", "a//b"},
    };
    for (auto& c : pushes) {
        PathBuf b = PathBuf::from(path_of(c.base));
        b.push(path_of(c.pushed));
        EXPECT_EQ(str_of(b.as_bytes()), c.joined) << c.base << " + " << c.pushed;
        EXPECT_EQ(str_of(PathBuf::from(path_of(c.base)).join(path_of(c.pushed)).as_bytes()), c.joined);
    }

    // Popping up to the root and no further.
    PathBuf b = PathBuf::from(path_of("/sys/fs/cgroup/a/cpu.max"));
    std::vector<std::string> seen;
    while (b.pop()) seen.push_back(str_of(b.as_bytes()));
    EXPECT_EQ(seen, (std::vector<std::string>{"/sys/fs/cgroup/a", "/sys/fs/cgroup", "/sys/fs", "/sys", "/"}));
    EXPECT_FALSE(b.pop());
    EXPECT_EQ(str_of(b.as_bytes()), "/");

    PathBuf rel = PathBuf::from(path_of("a/b/"));
    EXPECT_TRUE(rel.pop());
    EXPECT_EQ(str_of(rel.as_bytes()), "a");
    EXPECT_TRUE(rel.pop());
    EXPECT_EQ(str_of(rel.as_bytes()), "");
    EXPECT_FALSE(rel.pop());
}

}  // namespace
