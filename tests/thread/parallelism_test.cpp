// available_parallelism against the kernel's view from outside: the
// affinity mask as Python's os.sched_getaffinity reports it, and masks set
// by util-linux taskset around a probe; the cgroup quota's effect through
// fixture roots.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "zel/system/sys/thread/cgroups.hpp"
#include "zel/system/sys/thread/parallelism.hpp"
#include "zel/system/thread/parallelism.hpp"

namespace cg = zel::sys::thread::unix_::cgroups;
using zel::usize;

namespace {

zel::path::Path path_of(const std::string& s) {
    return zel::path::Path(zel::Bytes(reinterpret_cast<const zel::u8*>(s.data()), s.size()));
}

// The number of CPUs in this process's affinity mask, as Python sees it
// (the interpreter inherits the mask of the test).
usize python_affinity_count() {
    FILE* p = popen("python3 -c 'import os; print(len(os.sched_getaffinity(0)))'", "r");
    if (!p) return 0;
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return n ? std::stoul(std::string(buf, n)) : 0;
}

usize real_quota() {
    usize q = cg::quota();
    return q < 1 ? 1 : q;
}

TEST(AvailableParallelism, AffinityBoundedByQuota) {
    usize cpus = python_affinity_count();
    ASSERT_GT(cpus, 0u);
    zel::io::IoResult<usize> r = zel::thread::functions::available_parallelism();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), std::min(cpus, real_quota()));
}

bool have_taskset() { return system("taskset -V >/dev/null 2>&1") == 0; }

// The probe started under taskset with a CPU list; its report.
std::string probe_under(const std::string& cpus) {
    zel_test::ChildResult r = zel_test::run_child(
        {"/bin/sh", "-c", "exec taskset -c " + cpus + " " + zel_test::helper_path("parallelism_probe")});
    EXPECT_EQ(r.exit_code(), 0) << r.err_clean();
    return r.report;
}

// Under qemu-user the guest's sched_getaffinity(0, 128, ...) is passed to
// the host kernel as it is, for the host thread that runs the guest thread,
// so the mask taskset gives the emulator is the guest's.
TEST(AvailableParallelism, FollowsTasksetMask) {
    if (!have_taskset()) GTEST_SKIP() << "taskset is not installed";
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> mine;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) mine.push_back(i);
    if (mine.size() < 2) GTEST_SKIP() << "fewer than 2 CPUs";
    EXPECT_EQ(probe_under(std::to_string(mine[0]) + "," + std::to_string(mine[1])),
              "ok " + std::to_string(std::min<usize>(2, real_quota())) + "\n");
    EXPECT_EQ(probe_under(std::to_string(mine[1])), "ok 1\n");
}

// A fixture root whose version-2 group has the given cpu.max.
class QuotaRoot {
public:
    explicit QuotaRoot(const std::string& cpu_max) {
        dir_.write("proc/self/cgroup", "0::/g\n");
        dir_.write("sys/fs/cgroup/g/cgroup.controllers", "cpu\n");
        dir_.write("sys/fs/cgroup/g/cpu.max", cpu_max);
    }
    const std::string& path() const { return dir_.path(); }

private:
    zel_test::TempDir dir_;
};

TEST(AvailableParallelism, QuotaFromFixture) {
    usize cpus = python_affinity_count();
    ASSERT_GT(cpus, 0u);
    struct {
        const char* cpu_max;
        usize expected;
    } cases[] = {
        {"50000 100000\n", 1},  // below one CPU: still one
        {"200000 100000\n", std::min<usize>(2, cpus)},
        {"100000000000 100000\n", cpus},  // more than there are
        {"max 100000\n", cpus},
    };
    for (auto& c : cases) {
        QuotaRoot root(c.cpu_max);
        zel::io::IoResult<usize> r = zel::sys::thread::unix_::available_parallelism_with_root(path_of(root.path()));
        ASSERT_TRUE(r.is_ok()) << c.cpu_max;
        EXPECT_EQ(r.value(), c.expected) << c.cpu_max;
    }
}

}  // namespace
