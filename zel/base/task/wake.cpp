#include "zel/base/task/wake.hpp"

namespace zel::task::wake {

namespace {

template <const RawWakerVTable* Self> RawWaker clone_fn(const void* data) { return RawWaker{data, Self}; }
void call_fn(const void* data) { reinterpret_cast<void (*)()>(const_cast<void*>(data))(); }
void drop_fn(const void*) {}

}  // namespace

// Two objects, so the two kinds of waker have tables at distinct addresses.
constinit const RawWakerVTable WAKER_FROM_FN_PTR_VTABLE{&clone_fn<&WAKER_FROM_FN_PTR_VTABLE>, &call_fn, &call_fn,
                                                        &drop_fn};
constinit const RawWakerVTable LOCAL_WAKER_FROM_FN_PTR_VTABLE{&clone_fn<&LOCAL_WAKER_FROM_FN_PTR_VTABLE>, &call_fn,
                                                              &call_fn, &drop_fn};

}  // namespace zel::task::wake
