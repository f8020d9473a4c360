// The CPU quota of the calling process's cgroup: how many CPUs' worth of
// time it may use, found by reading the cgroup files of Linux (version 2's
// cpu.max, version 1's cpu.cfs_quota_us and cpu.cfs_period_us) from the
// process's own group up to the hierarchy's root. Never fails: whatever
// cannot be read, found or parsed imposes no limit.
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/core/option.hpp"
#include "zel/base/path/path.hpp"

namespace zel::sys::thread::unix_::cgroups {

// The quota that means "no limit".
inline constexpr usize NO_QUOTA = ~usize{0};

// The whole quota in CPUs, the fraction dropped (so it may be 0), or
// NO_QUOTA.
usize quota();

// quota() with every file looked up below `root` ("" or "/" for the real
// system): the cgroup and mountinfo files of /proc/self, the hierarchy
// under /sys/fs/cgroup and the mount points that mountinfo names.
usize quota_with_root(zel::path::Path root);

// A version-1 hierarchy with the cpu controller that holds a group: its
// mount point as mountinfo writes it, and the group's path below that
// mount (a part of the group path passed in).
struct MountPoint {
    string::String mount;
    zel::path::Path group_path;
};

// The first cgroup (version 1) mount in root's /proc/self/mountinfo with
// the cpu option whose root inside the hierarchy holds group_path.
Option<MountPoint> find_mountpoint(zel::path::Path group_path, zel::path::Path root);

}  // namespace zel::sys::thread::unix_::cgroups
