#include "zel/unwind/exception.hpp"

namespace zel::panic_unwind::imp {

extern const u8 RUNTIME_CANARY = 0;
constinit thread_local _Unwind_Exception* FORCED_UNWIND_AT_CATCH = nullptr;

bool is_own(const _Unwind_Exception* exception) {
    // The class first: a foreign object may be no larger than the header.
    if (exception->exception_class != EXCEPTION_CLASS) return false;
    return reinterpret_cast<const Exception*>(exception)->canary == &RUNTIME_CANARY;
}

void record_search_failure(_Unwind_Exception* exception) {
    if (is_own(exception)) reinterpret_cast<Exception*>(exception)->search_failed = 1;
}

u32 raise_failure_code(const Exception* exception) {
    return exception->search_failed != 0 ? _URC_FATAL_PHASE1_ERROR : _URC_END_OF_STACK;
}

}  // namespace zel::panic_unwind::imp
