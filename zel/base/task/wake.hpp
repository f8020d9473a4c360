// Wakers: a data pointer and a table of clone, wake, wake-by-reference and
// drop. Generic code in programs builds and calls them; the library exports
// the tables of wakers made from a plain function.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::task::wake {

struct RawWakerVTable;

struct RawWaker {
    const void* data;
    const RawWakerVTable* vtable;
};
static_assert(sizeof(RawWaker) == 16);

struct RawWakerVTable {
    RawWaker (*clone)(const void* data);
    void (*wake)(const void* data);
    void (*wake_by_ref)(const void* data);
    void (*drop)(const void* data);
};
static_assert(sizeof(RawWakerVTable) == 32);

// The tables whose data pointer is the function to call.
ZEL_API extern const RawWakerVTable WAKER_FROM_FN_PTR_VTABLE ZEL_LINK("_ZN3zel4task4wake5Waker11from_fn_ptr6VTABLEE");
ZEL_API extern const RawWakerVTable LOCAL_WAKER_FROM_FN_PTR_VTABLE
    ZEL_LINK("_ZN3zel4task4wake10LocalWaker11from_fn_ptr6VTABLEE");

// Owns one reference to what its table describes.
template <const RawWakerVTable* FnPtrTable> class BasicWaker {
public:
    static BasicWaker from_raw(RawWaker w) { return BasicWaker(w); }
    // A waker that calls f on every wake.
    static BasicWaker from_fn_ptr(void (*f)()) {
        return BasicWaker(RawWaker{reinterpret_cast<const void*>(f), FnPtrTable});
    }
    BasicWaker(const BasicWaker& o) : raw_(o.raw_.vtable->clone(o.raw_.data)) {}
    BasicWaker(BasicWaker&& o) : raw_(o.raw_) { o.raw_.vtable = nullptr; }
    BasicWaker& operator=(const BasicWaker&) = delete;
    BasicWaker& operator=(BasicWaker&&) = delete;
    ~BasicWaker() {
        if (raw_.vtable != nullptr) raw_.vtable->drop(raw_.data);
    }

    // Consumes this waker.
    void wake() && {
        RawWaker r = raw_;
        raw_.vtable = nullptr;
        r.vtable->wake(r.data);
    }
    void wake_by_ref() const { raw_.vtable->wake_by_ref(raw_.data); }
    const RawWaker& as_raw() const { return raw_; }

private:
    explicit BasicWaker(RawWaker r) : raw_(r) {}
    RawWaker raw_;
};

using Waker = BasicWaker<&WAKER_FROM_FN_PTR_VTABLE>;
using LocalWaker = BasicWaker<&LOCAL_WAKER_FROM_FN_PTR_VTABLE>;

// What a polled task is given: the waker to wake it by.
struct Context {
    const Waker* waker;
};

// A struct "Waker"/"LocalWaker" with its data and table addresses.
ZEL_API fmt::Result debug_waker(const Waker* w, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4task4wake68_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..task..wake..Waker$GT$3fmtE");
ZEL_API fmt::Result debug_local_waker(const LocalWaker* w, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4task4wake73_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..task..wake..LocalWaker$GT$3fmtE");
// A struct "Context" with its waker.
ZEL_API fmt::Result debug_context(const Context* c, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4task4wake70_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..task..wake..Context$GT$3fmtE");

}  // namespace zel::task::wake

namespace zel::fmt {
template <> struct Debug<task::wake::Waker> {
    static constexpr auto fn = &task::wake::debug_waker;
};
template <> struct Debug<task::wake::LocalWaker> {
    static constexpr auto fn = &task::wake::debug_local_waker;
};
template <> struct Debug<task::wake::Context> {
    static constexpr auto fn = &task::wake::debug_context;
};
}  // namespace zel::fmt
