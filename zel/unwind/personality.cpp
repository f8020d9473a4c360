// Placeholder: the personality routine lands next.
#include <unwind.h>
#include "zel/base/core/types.hpp"
extern "C" ZEL_API _Unwind_Reason_Code ovel_eh_personality(int, _Unwind_Action, zel::u64, _Unwind_Exception*, _Unwind_Context*) { return _URC_FATAL_PHASE1_ERROR; }
extern "C" __attribute__((visibility("hidden"), alias("ovel_eh_personality"))) _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, zel::u64, _Unwind_Exception*, _Unwind_Context*);
