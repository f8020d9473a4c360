// The cgroup CPU quota read from fixture trees: each case lays out a
// /proc/self/cgroup, maybe a mountinfo, and the cgroup files under a
// temporary root, and says what quota the files mean.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "zel/system/sys/thread/cgroups.hpp"

namespace cg = zel::sys::thread::unix_::cgroups;
using zel::usize;

namespace {

constexpr usize NONE = cg::NO_QUOTA;

zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

// A file of the fixture, or a directory when there is no content.
struct Entry {
    std::string path;
    std::optional<std::string> content;
};

// A temporary directory laid out as the root of a system, removed at the end.
class Root {
public:
    const std::string& path() const { return dir_.path(); }

    void add(const Entry& e) {
        if (e.content) dir_.write(e.path, *e.content);
        else std::filesystem::create_directories(dir_ / e.path);
    }

private:
    zel_test::TempDir dir_;
};

struct Case {
    const char* name;
    std::optional<std::string> cgroup;     // /proc/self/cgroup; none: no such file
    std::optional<std::string> mountinfo;  // /proc/self/mountinfo; none: no such file
    std::vector<Entry> files;
    usize quota;
};

const std::string V2 = "sys/fs/cgroup/";
const std::string CPU = "sys/fs/cgroup/cpu/";
const std::string CPUACCT = "sys/fs/cgroup/cpu,cpuacct/";

// A version-2 group a/b with the given cpu.max contents (none: no file)
// at a/b, a and the root.
std::vector<Entry> v2_tree(std::optional<std::string> ab, std::optional<std::string> a,
                           std::optional<std::string> root = std::nullopt) {
    std::vector<Entry> e{{V2 + "a/b/cgroup.controllers", "cpu memory\n"}};
    if (ab) e.push_back({V2 + "a/b/cpu.max", *ab});
    if (a) e.push_back({V2 + "a/cpu.max", *a});
    if (root) e.push_back({V2 + "cpu.max", *root});
    return e;
}

// Version-1 files: quota and period in one directory.
std::vector<Entry> v1_dir(const std::string& dir, const std::string& quota, const std::string& period) {
    return {{dir + "cpu.cfs_quota_us", quota}, {dir + "cpu.cfs_period_us", period}};
}

std::vector<Entry> operator+(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char* const V1_X = "4:cpu,cpuacct:/x\n";

const std::vector<Case> CASES = {
    // Version 2: the smallest limit/period from the group up to the root.
    {"v2_parent_limits", "0::/a/b\n", {}, v2_tree("max 100000\n", "250000 100000\n"), 2},
    {"v2_smallest_level_wins", "0::/a/b\n", {}, v2_tree("400000 100000\n", "200000 100000\n", "300000 100000\n"), 2},
    {"v2_root_level_read", "0::/a/b\n", {}, v2_tree(std::nullopt, std::nullopt, "300000 100000\n"), 3},
    {"v2_below_one_cpu", "0::/a/b\n", {}, v2_tree("50000 100000\n", "max 100000\n"), 0},
    {"v2_fraction_dropped", "0::/a/b\n", {}, v2_tree("199999 100000\n", std::nullopt), 1},
    {"v2_max_everywhere", "0::/a/b\n", {}, v2_tree("max 100000\n", "max 100000\n", "max 100000\n"), NONE},
    {"v2_no_controllers_file", "0::/a/b\n", {}, {{V2 + "a/b/cpu.max", "100000 100000\n"}}, NONE},
    {"v2_missing_level_skipped", "0::/a/b\n", {}, v2_tree(std::nullopt, "200000 100000\n"), 2},
    {"v2_unreadable_level_skipped",
     "0::/a/b\n",
     {},
     v2_tree(std::nullopt, "200000 100000\n") + std::vector<Entry>{{V2 + "a/b/cpu.max/", std::nullopt}},
     2},
    {"v2_not_utf8_skipped", "0::/a/b\n", {}, v2_tree("1\xff 1\n", "200000 100000\n"), 2},
    // A line without a space, or no line at all, ends the walk with what
    // was found below.
    {"v2_no_space_stops", "0::/a/b\n", {}, v2_tree("250000\n", "100000 100000\n"), NONE},
    {"v2_no_space_keeps_found", "0::/a/b\n", {}, v2_tree("200000 100000\n", "max\n", "100000 100000\n"), 2},
    {"v2_empty_file_stops", "0::/a/b\n", {}, v2_tree("", "100000 100000\n"), NONE},
    {"v2_empty_first_line_stops", "0::/a/b\n", {}, v2_tree("\n300000 100000\n", "100000 100000\n"), NONE},
    // Fields that do not parse or a period of 0 limit nothing; the walk goes on.
    {"v2_not_numbers", "0::/a/b\n", {}, v2_tree("abc 100000\n", "300000 100000\n"), 3},
    {"v2_negative", "0::/a/b\n", {}, v2_tree("-1 100000\n", "300000 100000\n"), 3},
    {"v2_period_zero", "0::/a/b\n", {}, v2_tree("100000 0\n", "300000 100000\n"), 3},
    {"v2_two_spaces", "0::/a/b\n", {}, v2_tree("100000  100000\n", "300000 100000\n"), 3},
    {"v2_plus_signs", "0::/a/b\n", {}, v2_tree("+300000 +100000\n", std::nullopt), 3},
    {"v2_crlf", "0::/a/b\n", {}, v2_tree("300000 100000\r\n", std::nullopt), 3},
    {"v2_cr_at_end", "0::/a/b\n", {}, v2_tree("300000 100000\r", std::nullopt), 3},
    {"v2_third_field_ignored", "0::/a/b\n", {}, v2_tree("300000 100000 7\n", std::nullopt), 3},
    {"v2_first_line_only", "0::/a/b\n", {}, v2_tree("300000 100000\n100000 100000\n", std::nullopt), 3},
    {"v2_root_group", "0::/\n", {}, {{V2 + "cgroup.controllers", ""}, {V2 + "cpu.max", "400000 100000\n"}}, 4},
    {"v2_group_path_with_colon",
     "0::/a:b\n",
     {},
     {{V2 + "a:b/cgroup.controllers", ""}, {V2 + "a:b/cpu.max", "500000 100000\n"}},
     5},
    {"v2_no_trailing_newline", "0::/a/b", {}, v2_tree("300000 100000\n", std::nullopt), 3},

    // Which line of /proc/self/cgroup is used.
    {"no_cgroup_file", std::nullopt, {}, v2_tree("100000 100000\n", std::nullopt), NONE},
    {"empty_cgroup_file", "", {}, v2_tree("100000 100000\n", std::nullopt), NONE},
    {"v1_after_v2_wins",
     "0::/a/b\n4:cpu,cpuacct:/x\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) + v1_dir(CPU + "x/", "200000\n", "100000\n"),
     2},
    {"v1_before_v2_wins",
     "4:cpu,cpuacct:/x\n0::/a/b\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) + v1_dir(CPU + "x/", "200000\n", "100000\n"),
     2},
    {"last_v1_wins",
     "3:cpu:/x\n5:cpu,cpuacct:/z\n",
     {},
     v1_dir(CPU + "x/", "200000\n", "100000\n") + v1_dir(CPU + "z/", "600000\n", "100000\n"),
     6},
    {"first_v2_wins",
     "0::/a/b\n0::/c\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) +
         std::vector<Entry>{{V2 + "c/cgroup.controllers", ""}, {V2 + "c/cpu.max", "100000 100000\n"}},
     3},
    {"other_controllers_ignored",
     "5:memory:/m\n2:cpuacct:/n\n6:cpuset,cpux:/o\n0::/a/b\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) + v1_dir(CPU + "m/", "100000\n", "100000\n") +
         v1_dir(CPU + "n/", "100000\n", "100000\n") + v1_dir(CPU + "o/", "100000\n", "100000\n"),
     3},
    {"controllers_not_utf8_ignored",
     "4:cpu,\xff:/x\n0::/a/b\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) + v1_dir(CPU + "x/", "100000\n", "100000\n"),
     3},
    {"line_without_colon_ignored", "garbage\n0::/a/b\n", {}, v2_tree("300000 100000\n", std::nullopt), 3},
    // An empty group field names no group: no quota, whatever the files say.
    {"empty_group_field_v2", "0::\n", {}, {{V2 + "cgroup.controllers", ""}, {V2 + "cpu.max", "100000 100000\n"}}, NONE},
    {"empty_group_field_v1",
     "0::/a/b\n4:cpu:\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) + v1_dir(CPU, "100000\n", "100000\n"),
     NONE},
    // A line without a group field resets the choice, so a later version-2
    // line is taken again.
    {"missing_group_field_resets",
     "0::/a/b\n4:cpu\n0::/c\n",
     {},
     v2_tree("300000 100000\n", std::nullopt) +
         std::vector<Entry>{{V2 + "c/cgroup.controllers", ""}, {V2 + "c/cpu.max", "700000 100000\n"}},
     7},
    {"missing_group_field_last", "4:cpu:/x\n4:cpu\n", {}, v1_dir(CPU + "x/", "200000\n", "100000\n"), NONE},

    // Version 1: the three mount points, first one holding the group wins.
    {"v1_cpu_mount", V1_X, {}, v1_dir(CPU + "x/", "300000\n", "100000\n"), 3},
    {"v1_cpu_cpuacct_mount", V1_X, {}, v1_dir(CPUACCT + "x/", "300000\n", "100000\n"), 3},
    {"v1_first_existing_mount_ends",
     V1_X,
     {},
     std::vector<Entry>{{CPU + "x", std::nullopt}} + v1_dir(CPUACCT + "x/", "300000\n", "100000\n"),
     NONE},
    {"v1_mountinfo_mount", V1_X,
     "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "33 32 0:30 / /custom/cpu rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n",
     v1_dir("custom/cpu/x/", "300000\n", "100000\n"), 3},
    {"v1_mountinfo_skips_others", V1_X,
     "30 32 0:28 / /c2 rw - cgroup2 cgroup2 rw\n"
     "31 32 0:29 / /acct rw - cgroup cgroup rw,cpuacct\n"
     "32 32 0:29 /y /other rw - cgroup cgroup rw,cpu\n"
     "33 32 0:30 / /custom rw - cgroup cgroup rw,cpu\n",
     v1_dir("c2/x/", "100000\n", "100000\n") + v1_dir("acct/x/", "100000\n", "100000\n") +
         v1_dir("other/x/", "100000\n", "100000\n") + v1_dir("custom/x/", "400000\n", "100000\n"),
     4},
    {"v1_mountinfo_sub_root", "4:cpu:/x/y\n", "33 32 0:30 /x /custom rw - cgroup cgroup rw,cpu\n",
     v1_dir("custom/y/", "400000\n", "100000\n") + v1_dir("custom/", "500000\n", "100000\n"), 4},
    {"v1_mountinfo_relative_root_ends", V1_X,
     "32 32 0:29 x /other rw - cgroup cgroup rw,cpu\n"
     "33 32 0:30 / /custom rw - cgroup cgroup rw,cpu\n",
     v1_dir("custom/x/", "400000\n", "100000\n"), NONE},
    {"v1_mountinfo_short_line_skipped", V1_X,
     "\n1 2 3\n"
     "33 32 0:30 / /custom rw - cgroup cgroup rw,cpu\n",
     v1_dir("custom/x/", "400000\n", "100000\n"), 4},
    {"v1_mountinfo_mount_missing", V1_X, "33 32 0:30 / /custom rw - cgroup cgroup rw,cpu\n", {}, NONE},
    {"v1_no_mount", V1_X, {}, {}, NONE},
    {"v1_unlimited", V1_X, {}, v1_dir(CPU + "x/", "-1\n", "100000\n"), NONE},
    {"v1_walk_to_mount", V1_X, {}, v1_dir(CPU + "x/", "-1\n", "100000\n") + v1_dir(CPU, "200000\n", "100000\n"), 2},
    {"v1_smallest_level_wins",
     "4:cpu:/x/y\n",
     {},
     v1_dir(CPU + "x/y/", "500000\n", "100000\n") + v1_dir(CPU + "x/", "200000\n", "100000\n") +
         v1_dir(CPU, "300000\n", "100000\n"),
     2},
    {"v1_walk_stops_at_mount",
     V1_X,
     {},
     v1_dir(CPU + "x/", "300000\n", "100000\n") + v1_dir(V2, "100000\n", "100000\n"),
     3},
    {"v1_white_space_and_plus", V1_X, {}, v1_dir(CPU + "x/", " \t+300000 \n", "\n100000\r\n"), 3},
    {"v1_period_zero", V1_X, {}, v1_dir(CPU + "x/", "300000\n", "0\n"), NONE},
    {"v1_one_file_only",
     V1_X,
     {},
     std::vector<Entry>{{CPU + "x/cpu.cfs_quota_us", "300000\n"}} + v1_dir(CPU, "500000\n", "100000\n"),
     5},
    {"v1_garbage", V1_X, {}, v1_dir(CPU + "x/", "3e5\n", "100000\n"), NONE},
    {"v1_below_one_cpu", V1_X, {}, v1_dir(CPU + "x/", "50000\n", "100000\n"), 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QuotaCase : public testing::TestWithParam<Case> {};

TEST_P(QuotaCase, FromFixture) {
    const Case& c = GetParam();
    Root root;
    if (c.cgroup) root.add({"proc/self/cgroup", *c.cgroup});
    if (c.mountinfo) root.add({"proc/self/mountinfo", *c.mountinfo});
    for (const Entry& e : c.files) root.add(e);
    EXPECT_EQ(cg::quota_with_root(path_of(root.path())), c.quota);
    // A trailing separator on the root changes nothing.
    EXPECT_EQ(cg::quota_with_root(path_of(root.path() + "/")), c.quota);
}

INSTANTIATE_TEST_SUITE_P(Cgroups, QuotaCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

std::string str_of(zel::Bytes b) { return std::string(reinterpret_cast<const char*>(b.ptr), b.len); }

// The mount found for a group: the mount point as mountinfo has it (not
// below the root) and the rest of the group path.
TEST(FindMountpoint, MountAndRestOfGroup) {
    Root root;
    root.add({"proc/self/mountinfo",
              "36 25 0:31 / /sys/fs/cgroup/memory rw,nosuid,nodev - cgroup cgroup rw,memory\n"
              "37 25 0:32 /kube/pod /mnt/cpu rw,nosuid,nodev,noexec,relatime shared:15 master:3 - cgroup cgroup "
              "rw,cpu,cpuacct\n"});
    std::string group = "kube/pod/ctr";
    zel::Option<cg::MountPoint> m = cg::find_mountpoint(path_of(group), path_of(root.path()));
    ASSERT_TRUE(m.is_some());
    EXPECT_EQ(str_of(m.value().mount.as_bytes()), "/mnt/cpu");
    EXPECT_EQ(str_of(m.value().group_path.as_bytes()), "ctr");

    // The hierarchy root must hold the group component by component.
    std::string sibling = "kube/podx/ctr";
    EXPECT_TRUE(cg::find_mountpoint(path_of(sibling), path_of(root.path())).is_none());
}

TEST(FindMountpoint, NothingWithoutMountinfo) {
    Root root;
    std::string group = "x";
    EXPECT_TRUE(cg::find_mountpoint(path_of(group), path_of(root.path())).is_none());
}

// Lines longer than the first line buffer and a mountinfo larger than the
// reader's buffer.
TEST(FindMountpoint, LongLinesAndManyMounts) {
    Root root;
    std::string info;
    for (int i = 0; i < 400; ++i)
        info += std::to_string(100 + i) + " 25 0:40 / /mnt/m" + std::to_string(i) + " rw - tmpfs tmpfs rw," +
                std::string(300, 'o') + "\n";
    info += "999 25 0:41 / /mnt/last rw - cgroup cgroup rw," + std::string(300, 'p') + ",cpu\n";
    root.add({"proc/self/mountinfo", info});
    std::string group = "x";
    zel::Option<cg::MountPoint> m = cg::find_mountpoint(path_of(group), path_of(root.path()));
    ASSERT_TRUE(m.is_some());
    EXPECT_EQ(str_of(m.value().mount.as_bytes()), "/mnt/last");
}

TEST(FindMountpoint, NotUtf8EndsSearch) {
    Root root;
    root.add({"proc/self/mountinfo",
              "30 25 0:40 / /mnt/\xff rw - tmpfs tmpfs rw\n"
              "33 32 0:30 / /custom rw - cgroup cgroup rw,cpu\n"});
    std::string group = "x";
    EXPECT_TRUE(cg::find_mountpoint(path_of(group), path_of(root.path())).is_none());
}

}  // namespace
