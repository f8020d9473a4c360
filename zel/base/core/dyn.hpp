// Trait objects: a data pointer and a pointer to an operations table. Every
// table starts with drop, size and alignment; the trait's operations follow
// in declaration order. The compiler builds these tables for Ovel types, so
// their layout is fixed.
#pragma once

#include <type_traits>
#include <utility>

#include "zel/base/core/types.hpp"

namespace zel {

struct VTable {
    void (*drop)(void* self);  // null when the type needs no drop
    usize size;
    usize align;
};
static_assert(sizeof(VTable) == 24);

// A borrowed or boxed trait object; which one is up to the owner.
template <typename Table> struct Dyn {
    void* data;
    const Table* vtable;
};
static_assert(sizeof(Dyn<VTable>) == 16);

// Callable tables: call-once, call-mut, call, each taking the data pointer
// then the arguments. call-once consumes the value (a boxed callable is freed
// by the caller after it, as the compiler's call-once shims do).
template <typename R, typename... Args> struct FnVTable {
    VTable header;
    R (*call_once)(void* self, Args...);
    R (*call_mut)(void* self, Args...);
    R (*call)(void* self, Args...);
};
static_assert(sizeof(FnVTable<int>) == 48);

template <typename R, typename... Args> using DynFn = Dyn<FnVTable<R, Args...>>;

namespace dyn_detail {
template <typename T> void drop_in_place(void* p) { static_cast<T*>(p)->~T(); }
template <typename T> constexpr void (*drop_of())(void*) {
    if constexpr (std::is_trivially_destructible_v<T>) return nullptr;
    else return &drop_in_place<T>;
}
}  // namespace dyn_detail

// The drop/size/align header of T's table.
template <typename T> constexpr VTable vtable_header_of() {
    return VTable{dyn_detail::drop_of<T>(), sizeof(T), alignof(T)};
}

// The callable table of a C++ function object F: R(Args...), as the compiler
// would emit it for an Ovel closure.
template <typename F, typename R, typename... Args> struct FnTableOf {
    // Consumes the object: it is destroyed after the call (also when the
    // call unwinds), and the caller frees only its storage.
    static R call_once(void* self, Args... a) {
        F& f = *static_cast<F*>(self);
        struct Consume {
            F& f;
            ~Consume() { f.~F(); }
        } consume{f};
        if constexpr (std::is_void_v<R>) {
            std::move(f)(std::forward<Args>(a)...);
        } else {
            return std::move(f)(std::forward<Args>(a)...);
        }
    }
    static R call_mut(void* self, Args... a) { return (*static_cast<F*>(self))(std::forward<Args>(a)...); }
    static R call(void* self, Args... a) { return (*static_cast<const F*>(self))(std::forward<Args>(a)...); }
    static constexpr FnVTable<R, Args...> table{vtable_header_of<F>(), &call_once, &call_mut, &call};
};

// Borrows a function object as a callable trait object.
template <typename R, typename... Args, typename F> DynFn<R, Args...> dyn_fn(F& f) {
    return DynFn<R, Args...>{static_cast<void*>(&f), &FnTableOf<F, R, Args...>::table};
}

}  // namespace zel
