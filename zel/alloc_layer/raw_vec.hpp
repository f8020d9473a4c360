// The growable buffer behind every vector and string: capacity and pointer,
// and the growth policy that decides capacities. Generic code: programs
// compile their own copies, so the policy here is the contract.
#pragma once

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/collections/try_reserve_error.hpp"

namespace zel::raw_vec {

// Reports a growth failure of an infallible operation: capacity overflow
// panics with "capacity overflow", an allocation error goes to
// alloc::handle_alloc_error.
[[noreturn]] ZEL_API void handle_error(collections::TryReserveError error) ZEL_LINK("_ZN3zel7raw_vec12handle_errorE");
[[noreturn]] ZEL_API void capacity_overflow() ZEL_LINK("_ZN3zel7raw_vec17capacity_overflowE");

using GrowResult = Result<Unit, collections::TryReserveError>;

// The allocator a buffer grows through: the global allocator shim. A second
// instance of the policy works on malloc/realloc directly (thread-local
// destructor list), by passing another type with the same two functions.
struct Global {
    static void* allocate(usize size, usize align, bool zeroed) {
        __ovelc::__ovel_no_alloc_shim_is_unstable_v2();
        return zeroed ? __ovelc::__ovel_alloc_zeroed(size, align) : __ovelc::__ovel_alloc(size, align);
    }
    static void* reallocate(void* p, usize old_size, usize align, usize new_size) {
        return __ovelc::__ovel_realloc(p, old_size, align, new_size);
    }
    static void deallocate(void* p, usize size, usize align) { __ovelc::__ovel_dealloc(p, size, align); }
};

// Smallest capacity of a first allocation, by element size.
constexpr usize min_non_zero_cap(usize elem_size) { return elem_size == 1 ? 8 : elem_size <= 1024 ? 4 : 1; }

// The untyped core: element size and alignment are passed to every call.
// Capacity 0 means nothing is allocated; the pointer then holds the element
// alignment as a non-null placeholder that never reaches the allocator.
template <typename A = Global> struct RawVecInner {
    usize cap;
    void* ptr;

    static constexpr RawVecInner new_empty(usize align) { return RawVecInner{0, reinterpret_cast<void*>(align)}; }

    // Zero-size elements never allocate: their capacity is unbounded.
    usize capacity(usize elem_size) const { return elem_size == 0 ? static_cast<usize>(-1) : cap; }

    bool needs_to_grow(usize len, usize additional, usize elem_size) const {
        return additional > capacity(elem_size) - len;
    }

    GrowResult try_reserve(usize len, usize additional, usize elem_size, usize align) {
        if (!needs_to_grow(len, additional, elem_size)) return GrowResult::ok({});
        return grow_amortized(len, additional, elem_size, align);
    }
    GrowResult try_reserve_exact(usize len, usize additional, usize elem_size, usize align) {
        if (!needs_to_grow(len, additional, elem_size)) return GrowResult::ok({});
        return grow_exact(len, additional, elem_size, align);
    }
    void reserve(usize len, usize additional, usize elem_size, usize align) {
        GrowResult r = try_reserve(len, additional, elem_size, align);
        if (ZEL_UNLIKELY(r.is_err())) handle_error(r.error());
    }
    void reserve_exact(usize len, usize additional, usize elem_size, usize align) {
        GrowResult r = try_reserve_exact(len, additional, elem_size, align);
        if (ZEL_UNLIKELY(r.is_err())) handle_error(r.error());
    }
    // Used by push: grows by at least one element, amortized.
    void grow_one(usize elem_size, usize align) {
        GrowResult r = grow_amortized(cap, 1, elem_size, align);
        if (ZEL_UNLIKELY(r.is_err())) handle_error(r.error());
    }

    static Result<RawVecInner, collections::TryReserveError> try_with_capacity(usize capacity, usize elem_size,
                                                                               usize align, bool zeroed) {
        RawVecInner v = new_empty(align);
        if (elem_size == 0 || capacity == 0) return Result<RawVecInner, collections::TryReserveError>::ok(v);
        GrowResult r = v.finish_grow(capacity, elem_size, align, zeroed);
        if (r.is_err()) return Result<RawVecInner, collections::TryReserveError>::err(r.error());
        return Result<RawVecInner, collections::TryReserveError>::ok(v);
    }
    static RawVecInner with_capacity(usize capacity, usize elem_size, usize align, bool zeroed = false) {
        auto r = try_with_capacity(capacity, elem_size, align, zeroed);
        if (ZEL_UNLIKELY(r.is_err())) handle_error(r.error_unchecked());
        return r.value_unchecked();
    }

    void deallocate(usize elem_size, usize align) {
        if (cap != 0 && elem_size != 0) A::deallocate(ptr, cap * elem_size, align);
        *this = new_empty(align);
    }

    // Makes the allocation exactly new_cap elements (new_cap <= capacity):
    // a re-allocation, or freeing it when new_cap is 0.
    void shrink_to(usize new_cap, usize elem_size, usize align) {
        if (elem_size == 0 || new_cap >= cap) return;
        if (new_cap == 0) {
            deallocate(elem_size, align);
            return;
        }
        void* p = A::reallocate(ptr, cap * elem_size, align, new_cap * elem_size);
        if (ZEL_UNLIKELY(p == nullptr))
            handle_error(collections::TryReserveError::alloc_error(alloc::Layout{new_cap * elem_size, align}));
        ptr = p;
        cap = new_cap;
    }

private:
    GrowResult grow_amortized(usize len, usize additional, usize elem_size, usize align) {
        if (elem_size == 0) return GrowResult::err(collections::TryReserveError::capacity_overflow());
        usize required;
        if (__builtin_add_overflow(len, additional, &required))
            return GrowResult::err(collections::TryReserveError::capacity_overflow());
        usize doubled = cap * 2;  // cannot overflow: cap * elem_size <= isize::MAX
        usize new_cap = doubled > required ? doubled : required;
        usize min = min_non_zero_cap(elem_size);
        if (new_cap < min) new_cap = min;
        return finish_grow(new_cap, elem_size, align, false);
    }
    GrowResult grow_exact(usize len, usize additional, usize elem_size, usize align) {
        if (elem_size == 0) return GrowResult::err(collections::TryReserveError::capacity_overflow());
        usize required;
        if (__builtin_add_overflow(len, additional, &required))
            return GrowResult::err(collections::TryReserveError::capacity_overflow());
        return finish_grow(required, elem_size, align, false);
    }
    GrowResult finish_grow(usize new_cap, usize elem_size, usize align, bool zeroed) {
        usize bytes;
        if (__builtin_mul_overflow(elem_size, new_cap, &bytes) || bytes > (usize{1} << 63) - align)
            return GrowResult::err(collections::TryReserveError::capacity_overflow());
        void* p;
        if (cap == 0) {
            if (bytes == 0) {
                ptr = reinterpret_cast<void*>(align);
                cap = new_cap;
                return GrowResult::ok({});
            }
            p = A::allocate(bytes, align, zeroed);
        } else {
            p = A::reallocate(ptr, cap * elem_size, align, bytes);
        }
        if (p == nullptr)
            return GrowResult::err(collections::TryReserveError::alloc_error(alloc::Layout{bytes, align}));
        ptr = p;
        cap = new_cap;
        return GrowResult::ok({});
    }
};

// The typed buffer.
template <typename T, typename A = Global> struct RawVec {
    RawVecInner<A> inner = RawVecInner<A>::new_empty(alignof(T));

    static constexpr usize S = sizeof(T) * !std::is_empty_v<T>;  // empty classes are zero-size elements

    T* ptr() const { return static_cast<T*>(inner.ptr); }
    usize capacity() const { return inner.capacity(S); }
    void reserve(usize len, usize additional) { inner.reserve(len, additional, S, alignof(T)); }
    void reserve_exact(usize len, usize additional) { inner.reserve_exact(len, additional, S, alignof(T)); }
    GrowResult try_reserve(usize len, usize additional) { return inner.try_reserve(len, additional, S, alignof(T)); }
    GrowResult try_reserve_exact(usize len, usize additional) {
        return inner.try_reserve_exact(len, additional, S, alignof(T));
    }
    void grow_one() { inner.grow_one(S, alignof(T)); }
    void deallocate() { inner.deallocate(S, alignof(T)); }
    void shrink_to(usize new_cap) { inner.shrink_to(new_cap, S, alignof(T)); }
};

}  // namespace zel::raw_vec
