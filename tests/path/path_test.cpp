// Paths as the thread code reads them (below a known directory): the
// components, parents and names of awkward paths where pathlib's model is
// not this one, and the exact bytes that pushing and popping produce.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace path_test;

namespace {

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
        Option<zel::ffi::os_str::OsStr> name = p.file_name();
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
