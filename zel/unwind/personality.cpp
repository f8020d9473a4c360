// The personality routine: the unwinder calls it for every frame whose
// unwind data names it, which includes every frame of this library.
#include <unwind.h>

#include "zel/base/core/types.hpp"
#include "zel/unwind/dwarf/eh.hpp"
#include "zel/unwind/exception.hpp"
#include "zel/unwind/gcc.hpp"
#include "zel/unwind/try.hpp"

using zel::u64;
using zel::usize;

// An alias lives in its target's section; under the name check the hidden
// alias zel::unwind::personality below is in its label's section.
#ifdef ZEL_NAME_CHECK
#define ZEL_PERSONALITY_SECTION __attribute__((section(".zel_link._ZN3zel6unwind11personalityE")))
#else
#define ZEL_PERSONALITY_SECTION
#endif

extern "C" ZEL_API ZEL_PERSONALITY_SECTION _Unwind_Reason_Code ovel_eh_personality(int version, _Unwind_Action actions,
                                                                                   u64, _Unwind_Exception* exception,
                                                                                   _Unwind_Context* context) {
    if (version != 1) return _URC_FATAL_PHASE1_ERROR;
    // The exception class is not looked at: foreign exceptions run the same
    // cleanups and stop at the same catch sites, which then refuse them.
    int before = 0;
    zel::sys::personality::dwarf::eh::EHContext eh_context{};
    eh_context.ip = _Unwind_GetIPInfo(context, &before);
    eh_context.ip_before_instr = before != 0;
    eh_context.func_start = _Unwind_GetRegionStart(context);
    eh_context.text_start = _Unwind_GetTextRelBase(context);
    eh_context.data_start = _Unwind_GetDataRelBase(context);
    auto lsda = static_cast<const zel::u8*>(_Unwind_GetLanguageSpecificData(context));

    auto decision = zel::sys::personality::gcc::decide(actions, exception, lsda, eh_context);
    if (decision.reason == _URC_INSTALL_CONTEXT) {
        // A catch pad reached by a forced unwind: the catch site's cleanup
        // call sees this and lets the unwind go on.
        bool forced_catch = (actions & _UA_FORCE_UNWIND) != 0 && decision.catches;
        zel::panic_unwind::imp::FORCED_UNWIND_AT_CATCH = forced_catch ? exception : nullptr;
        _Unwind_SetGR(context, __builtin_eh_return_data_regno(0), reinterpret_cast<_Unwind_Word>(exception));
        _Unwind_SetGR(context, __builtin_eh_return_data_regno(1), 0);
        _Unwind_SetIP(context, decision.lpad);
    }
    return decision.reason;
}

// The library's own C++ frames name __gxx_personality_v0 in their unwind
// data; inside the library that name is this routine. Hidden, so that a C++
// program loading the library keeps its own.
extern "C" __attribute__((visibility("hidden"), alias("ovel_eh_personality"))) _Unwind_Reason_Code __gxx_personality_v0(
    int, _Unwind_Action, u64, _Unwind_Exception*, _Unwind_Context*);

namespace zel::unwind {
__attribute__((visibility("hidden"), alias("ovel_eh_personality"))) _Unwind_Reason_Code personality(int, _Unwind_Action,
                                                                                                    u64,
                                                                                                    _Unwind_Exception*,
                                                                                                    _Unwind_Context*);
}  // namespace zel::unwind
