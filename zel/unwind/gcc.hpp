// The decision half of the personality routine: from the frame's action and
// the unwinder's phase to the reason code it gets back. Kept apart from the
// unwinder's context so that every row of the table can be checked.
#pragma once

#include <unwind.h>

#include "zel/base/core/types.hpp"
#include "zel/unwind/dwarf/eh.hpp"

namespace zel::sys::personality::gcc {

struct Decision {
    _Unwind_Reason_Code reason;
    usize lpad;            // where to resume, when reason is _URC_INSTALL_CONTEXT
    bool catches = false;  // the pad is a catch site's
};

// The decision for one frame whose LSDA is lsda (null: none). A failed
// search is recorded in exception (see panic_unwind::imp::Exception).
Decision decide(_Unwind_Action actions, _Unwind_Exception* exception, const u8* lsda,
                const dwarf::eh::EHContext& context) ZEL_LINK("_ZN3zel3sys11personality3gcc6decideE");

}  // namespace zel::sys::personality::gcc
