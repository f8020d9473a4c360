// Upward hook: the catch primitive, the payload of what it caught, and the
// one shape of a catch site, for every catch site of the library (those of
// the operating-system half too: thread start, thread-local destructors).
#pragma once

#include <type_traits>

#include "zel/base/panic/any.hpp"

namespace zel::panicking {

using BoxAny = any::DynAny;  // a boxed dynamically typed value

namespace catch_unwind {
// The catch primitive for code outside the library: calls f(data) and
// returns 0, or runs on_panic(data, exception) for an unwind that left f
// and returns 1. The code is the library's own primitive under a second,
// exported name; callers reach it through their GOT, without a PLT stub.
ZEL_API ZEL_NOPLT i32 try_raw(void (*f)(void*), void* data, void (*on_panic)(void* data, void* exception))
    ZEL_LINK("_ZN3zel9panicking12catch_unwind7try_rawE");
// What a catch site calls with the exception it received: the payload box.
ZEL_API BoxAny cleanup(void* exception) ZEL_LINK("_ZN3zel9panicking12catch_unwind7cleanupE");

// Every catch site, in the library and in the C++ front end, is this: it
// runs site.run(), and a panic out of it stops here and is handed to
// site.caught(payload), the payload's owner from then on. Returns whether
// a panic was caught. cleanup is the first step after the catch primitive
// on every road: a forced unwind (pthread_exit, cancellation) continues
// from inside it, so no catch site can stop one; nothing else calls
// try_raw.
template <typename Site> bool catch_panic(Site& site) {
    struct Calls {
        static void run(void* s) { static_cast<Site*>(s)->run(); }
        static void caught(void* s, void* exception) { static_cast<Site*>(s)->caught(cleanup(exception)); }
    };
    return try_raw(&Calls::run, &site, &Calls::caught) != 0;
}

// The same with two callables: body(), then on_panic(payload) for a panic
// out of it.
template <typename Body, typename OnPanic> bool catch_panic(Body&& body, OnPanic&& on_panic) {
    struct Site {
        std::remove_reference_t<Body>* body;
        std::remove_reference_t<OnPanic>* on_panic;
        void run() { (*body)(); }
        void caught(BoxAny payload) { (*on_panic)(payload); }
    } site{&body, &on_panic};
    return catch_panic(site);
}
}  // namespace catch_unwind

}  // namespace zel::panicking
