// Catching panics from C++: zel::catch_unwind(f) runs f and hands back
// either its value or the payload of the panic that left it.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/system/panicking/panicking.hpp"

namespace zel {

// An owned panic payload, freed when it goes out of scope.
class PanicPayloadBox {
public:
    explicit PanicPayloadBox(panicking::BoxAny b) : box_(boxed::DynBox<any::AnyVTable>::from_raw(b)) {}
    any::DynAny get() const { return box_.get(); }
    // The payload's text, or "Box<dyn Any>".
    Str text() const { return panicking::payload_as_str(box_.get()); }
    template <typename T> T* downcast() const { return any::downcast<T>(box_.get()); }
    // Gives up ownership, e.g. to resume_unwind.
    panicking::BoxAny release() { return std::move(box_).into_raw(); }

private:
    boxed::DynBox<any::AnyVTable> box_;
};

namespace catch_detail {
// The catch site's state. It points at the caller's callable itself:
// every extra pointer between the frame and the callable is one more
// dependent load before the call.
template <typename F, typename R> struct Frame {
    F* f;
    Option<R> value;
    panicking::BoxAny payload{nullptr, nullptr};
    void run() {
        if constexpr (std::is_same_v<R, Unit> && std::is_void_v<std::invoke_result_t<F&>>) {
            (*f)();
            value = Unit{};
        } else {
            value = (*f)();
        }
    }
    void caught(panicking::BoxAny p) { payload = p; }
};
}  // namespace catch_detail

// Runs f(); a panic out of f is caught and its payload returned as the
// error. A foreign exception (a C++ throw) reaching here ends the process.
template <typename F> auto catch_unwind(F&& f) {
    using F0 = std::remove_reference_t<F>;
    using R0 = std::invoke_result_t<F0&>;
    using R = std::conditional_t<std::is_void_v<R0>, Unit, R0>;
    catch_detail::Frame<F0, R> frame{&f, None};
    if (panicking::catch_unwind::catch_panic(frame))
        return Result<R, PanicPayloadBox>::err(PanicPayloadBox(frame.payload));
    return Result<R, PanicPayloadBox>::ok(std::move(frame.value.value()));
}

}  // namespace zel
