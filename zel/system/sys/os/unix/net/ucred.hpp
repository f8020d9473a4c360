// The credentials of a connected Unix-domain socket's peer, as the kernel
// recorded them when the connection (or pair) was made.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/base_impls.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::os::unix_::net::ucred {

struct UCred {
    u32 uid;
    u32 gid;
    // Always present on Linux.
    Option<i32> pid;
    bool operator==(const UCred& o) const {
        return uid == o.uid && gid == o.gid && pid.is_some() == o.pid.is_some() &&
               (!pid.is_some() || pid.value_unchecked() == o.pid.value_unchecked());
    }
};

}  // namespace zel::os::unix_::net::ucred

namespace zel::fmt {
template <> struct Debug<os::unix_::net::ucred::UCred> {
    static Result fmt(const os::unix_::net::ucred::UCred& c, Formatter& f) {
        return f.debug_struct_field3_finish("UCred", "uid", fmt::debug_value(c.uid), "gid", fmt::debug_value(c.gid),
                                            "pid", fmt::debug_value(c.pid));
    }
};
}  // namespace zel::fmt
