// The Unix status extension and the parent's id: the part of the process
// extensions that the program-facing status values derive from, kept apart
// from the command extensions so that statuses need no command model.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/system/sys/os/unix.hpp"
#include "zel/system/sys/process/unix/exit_status.hpp"

namespace zel::os::unix_::process {

// The parent's id (getppid).
inline u32 parent_id() { return sys::os::unix_::getppid(); }

// S is the status type; it gives its raw wait status through into_raw()
// of its system-layer value (as_inner()). from_raw is each type's own: an
// ExitStatusError cannot be made from 0.
template <typename S> class ExitStatusExt {
public:
    constexpr i32 into_raw() const { return self().as_inner().into_raw(); }
    // The terminating signal, if the child was killed by one.
    constexpr Option<i32> signal() const { return status().signal(); }
    constexpr bool core_dumped() const { return status().core_dumped(); }
    // The signal that stopped the child (seen only by a wait for stopped
    // children).
    constexpr Option<i32> stopped_signal() const { return status().stopped_signal(); }
    constexpr bool continued() const { return status().continued(); }
    constexpr bool operator==(const ExitStatusExt&) const = default;

private:
    constexpr const S& self() const { return static_cast<const S&>(*this); }
    constexpr sys::process::unix_::unix_::ExitStatus status() const {
        return sys::process::unix_::unix_::ExitStatus::from_raw(into_raw());
    }
};

}  // namespace zel::os::unix_::process
