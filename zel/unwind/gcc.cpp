/*
 * Maps the action found for a frame, together with the unwinder's current phase, to a reason code
 * and, when a pad is to be entered, its address. The search phase only asks whether a frame stops
 * the unwind; pads are installed in the later phase.
 */
#include "zel/unwind/gcc.hpp"

#include "zel/unwind/exception.hpp"

namespace zel::sys::personality::gcc {

using dwarf::eh::LsdaActionKind;

namespace {
Decision reason(_Unwind_Reason_Code r) { return Decision{r, 0}; }
Decision install(usize lpad) { return Decision{_URC_INSTALL_CONTEXT, lpad}; }
}  // namespace

Decision decide(_Unwind_Action actions, _Unwind_Exception* exception, const u8* lsda,
                const dwarf::eh::EHContext& context) {
    bool search = (actions & _UA_SEARCH_PHASE) != 0;
    auto found = dwarf::eh::find_eh_action(lsda, context);
    if (found.is_err()) {
        // Unreadable unwind data: the frame cannot be unwound, in either phase.
        if (search) panic_unwind::imp::record_search_failure(exception);
        return reason(_URC_FATAL_PHASE1_ERROR);
    }
    const auto action = found.value();
    switch (action.kind) {
        case LsdaActionKind::None: return reason(_URC_CONTINUE_UNWIND);
        // A cleanup does not stop the unwind, so the search passes it by.
        case LsdaActionKind::Cleanup: return search ? reason(_URC_CONTINUE_UNWIND) : install(action.lpad);
        case LsdaActionKind::Catch:
            // Only this case sets catches, which lets the caller tell a catch site's pad from a
            // cleanup or filter pad.
            return search ? reason(_URC_HANDLER_FOUND) : Decision{_URC_INSTALL_CONTEXT, action.lpad, true};
        case LsdaActionKind::Filter:
            // A forced unwind (thread cancellation, exit) passes the filters of
            // throw() lists by.
            if (search) return reason(_URC_HANDLER_FOUND);
            return (actions & _UA_FORCE_UNWIND) != 0 ? reason(_URC_CONTINUE_UNWIND) : install(action.lpad);
        case LsdaActionKind::Terminate:
            // A forced unwind has no search phase, so it can meet such a frame here first.
            if (!search) return reason(_URC_FATAL_PHASE2_ERROR);
            panic_unwind::imp::record_search_failure(exception);
            return reason(_URC_FATAL_PHASE1_ERROR);
    }
    return reason(_URC_FATAL_PHASE1_ERROR);
}

}  // namespace zel::sys::personality::gcc
