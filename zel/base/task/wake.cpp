/*
 * Backs wakers whose data pointer is itself a function: cloning copies the pointer, both wakes
 * call it, and dropping has nothing to release. The debug printers read the raw pointers without
 * cloning or waking.
 */
#include "zel/base/task/wake.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::task::wake {

namespace {

// The table is a template argument so that a clone carries the same table address as its source.
template <const RawWakerVTable* Self> RawWaker clone_fn(const void* data) { return RawWaker{data, Self}; }
// Reverses the cast in from_fn_ptr. One function serves both wakes because a consuming wake has
// nothing to free.
void call_fn(const void* data) { reinterpret_cast<void (*)()>(const_cast<void*>(data))(); }
void drop_fn(const void*) {}

}  // namespace

// Two objects, so the two kinds of waker have tables at distinct addresses.
constinit const RawWakerVTable WAKER_FROM_FN_PTR_VTABLE{&clone_fn<&WAKER_FROM_FN_PTR_VTABLE>, &call_fn, &call_fn,
                                                        &drop_fn};
constinit const RawWakerVTable LOCAL_WAKER_FROM_FN_PTR_VTABLE{&clone_fn<&LOCAL_WAKER_FROM_FN_PTR_VTABLE>, &call_fn,
                                                              &call_fn, &drop_fn};

namespace {
fmt::Result debug_raw(Str name, const RawWaker& r, fmt::Formatter* f) {
    return f->debug_struct_field2_finish(name, "data", fmt::debug_value(r.data), "vtable", fmt::debug_value(r.vtable));
}
}  // namespace

fmt::Result debug_waker(const Waker* w, fmt::Formatter* f) { return debug_raw("Waker", w->as_raw(), f); }
fmt::Result debug_local_waker(const LocalWaker* w, fmt::Formatter* f) {
    return debug_raw("LocalWaker", w->as_raw(), f);
}
fmt::Result debug_context(const Context* c, fmt::Formatter* f) {
    return f->debug_struct_field1_finish("Context", "waker", fmt::debug_value(*c->waker));
}

}  // namespace zel::task::wake
