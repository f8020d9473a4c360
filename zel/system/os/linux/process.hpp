// The Linux process extensions for programs: a child's process descriptor.
// A PidFd names one process for good (a pid can be reused once the process
// is reaped): it can be polled for the exit, signalled and waited on.
//
//   auto child = Command("sleep").arg("5").create_pidfd(true).spawn();
//   child.value().pidfd().value()->kill();
#pragma once

#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/base/io/error.hpp"
#include "zel/system/os/fd/owned.hpp"
#include "zel/system/sys/process/unix/pidfd.hpp"

namespace zel::os::linux_::process {

// The system layer's process descriptor is the program-facing one: kill,
// wait, try_wait (statuses in the system layer's form, with the same
// accessors), the raw and OwnedFd conversions.
using PidFd = sys::process::unix_::pidfd::PidFd;

// C is the command type (through as_inner_mut()).
template <typename C> class CommandExt {
public:
    // Ask for a process descriptor of the child (ChildExt::pidfd). Where
    // the C library cannot spawn with one, the fork road provides it.
    C& create_pidfd(bool on) {
        static_cast<C&>(*this).as_inner_mut().create_pidfd(on);
        return static_cast<C&>(*this);
    }
};

// C is the child type (through as_inner() and as_inner_mut()).
template <typename C> class ChildExt {
public:
    // The descriptor asked for with create_pidfd; the constant error "no
    // pidfd was created." when there is none.
    ::zel::io::IoResult<const PidFd*> pidfd() const {
        Option<const PidFd*> p = static_cast<const C&>(*this).as_inner().pidfd();
        if (p.is_none())
            return ::zel::io::IoResult<const PidFd*>::err(
                ::zel::io::Error::from_simple_message(&::zel::io::error::consts::NO_PIDFD));
        return ::zel::io::IoResult<const PidFd*>::ok(p.value());
    }
    // The descriptor, taken out of the child; the child back when it has
    // none. Without it the child is still waited for through its pid.
    Result<PidFd, C> into_pidfd() && {
        C& self = static_cast<C&>(*this);
        Option<PidFd> p = self.as_inner_mut().take_pidfd();
        if (p.is_none()) return Result<PidFd, C>::err(std::move(self));
        return Result<PidFd, C>::ok(std::move(p.value()));
    }
};

}  // namespace zel::os::linux_::process
