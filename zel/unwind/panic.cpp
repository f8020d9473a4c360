// Raising a panic through the platform unwinder, and taking it back at a
// catch site.
#include <unwind.h>

#include <new>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/boxed.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/panicking/panicking.hpp"
#include "zel/system/rt.hpp"
#include "zel/unwind/exception.hpp"

namespace zel::panic_unwind::imp {

namespace {
constexpr alloc::Layout EXCEPTION_LAYOUT{sizeof(Exception), alignof(Exception)};
}

namespace panic {

// Called by the unwinder when foreign code deletes one of our exceptions
// (a C++ catch-all that does not rethrow): the panic must not vanish.
void exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* exception)
    ZEL_LINK("_ZN3zel12panic_unwind3imp5panic17exception_cleanupE");

void exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* exception) {
    auto* e = reinterpret_cast<Exception*>(exception);
    (void)zel::panicking::catch_unwind::catch_panic(
        [e] {
            boxed::drop_raw(e->cause);
            alloc::dealloc(e, EXCEPTION_LAYOUT);
        },
        // The unwinder calls the callback from a frame that cannot be
        // unwound.
        [](panicking::BoxAny) { zel::panicking::panic_cannot_unwind(); });
    __ovelc::__ovel_drop_panic();
}

}  // namespace panic
}  // namespace zel::panic_unwind::imp

namespace __ovelc {

using zel::panic_unwind::imp::Exception;

zel::u32 __ovel_start_panic(zel::panicking::PanicPayload payload) {
    zel::panicking::BoxAny cause = payload.vtable->take_box(payload.data);
    void* mem = zel::alloc::alloc_or_die(zel::panic_unwind::imp::EXCEPTION_LAYOUT);
    auto* e = new (mem) Exception{};
    e->header.exception_class = zel::panic_unwind::imp::EXCEPTION_CLASS;
    e->header.exception_cleanup = &zel::panic_unwind::imp::panic::exception_cleanup;
    e->canary = &zel::panic_unwind::imp::RUNTIME_CANARY;
    e->cause = zel::Dyn<zel::VTable>{cause.data, &cause.vtable->header};
    e->search_failed = 0;
    (void)_Unwind_RaiseException(&e->header);
    // The return register is not the reason on every target; the
    // personality recorded a failed search in the object instead.
    return zel::panic_unwind::imp::raise_failure_code(e);
}

zel::panicking::BoxAny __ovel_panic_cleanup(void* exception) {
    auto* header = static_cast<_Unwind_Exception*>(exception);
    if (header == zel::panic_unwind::imp::FORCED_UNWIND_AT_CATCH) {
        // Thread exit or cancellation: not a panic, not stopped here. It goes
        // on from this frame, through the catch site's outer frames.
        zel::panic_unwind::imp::FORCED_UNWIND_AT_CATCH = nullptr;
        _Unwind_Resume(header);
    }
    if (header->exception_class != zel::panic_unwind::imp::EXCEPTION_CLASS) {
        // Its own runtime frees it; ours cannot use it.
        _Unwind_DeleteException(header);
        __ovel_foreign_exception();
    }
    auto* e = static_cast<Exception*>(exception);
    // Same class, another copy of the runtime: its allocator owns the object.
    if (e->canary != &zel::panic_unwind::imp::RUNTIME_CANARY) __ovel_foreign_exception();
    zel::Dyn<zel::VTable> cause = e->cause;
    zel::alloc::dealloc(e, zel::panic_unwind::imp::EXCEPTION_LAYOUT);
    return zel::panicking::BoxAny{cause.data, reinterpret_cast<const zel::any::AnyVTable*>(cause.vtable)};
}

void __ovel_drop_panic() { zel::rt::rtabort("Ovel panics must be rethrown"); }

void __ovel_foreign_exception() { zel::rt::rtabort("Ovel cannot catch foreign exceptions"); }

}  // namespace __ovelc
