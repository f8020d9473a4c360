// The error of the fallible growth operations of vectors and strings.
#pragma once

#include "zel/base/alloc/layout.hpp"

namespace zel::collections {

struct TryReserveError {
    enum class Kind : u8 { CapacityOverflow, AllocError };
    Kind kind;
    alloc::Layout layout;  // the refused layout, for AllocError

    static constexpr TryReserveError capacity_overflow() { return {Kind::CapacityOverflow, {0, 0}}; }
    static constexpr TryReserveError alloc_error(alloc::Layout l) { return {Kind::AllocError, l}; }

    // The Display text: "memory allocation failed" and the kind's clause.
    constexpr Str reason() const {
        return kind == Kind::CapacityOverflow ? Str(" because the computed capacity exceeded the collection's maximum")
                                              : Str(" because the memory allocator returned an error");
    }
    bool operator==(const TryReserveError&) const = default;
};

}  // namespace zel::collections
