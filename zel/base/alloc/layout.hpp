// Layout of an allocation: size and alignment, and the errors of building
// one and of allocating.
#pragma once

#include "zel/base/core/option.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::alloc {

struct Layout {
    usize size;
    usize align;

    // The alignment must be a power of two and the size rounded up to it
    // must stay within isize::MAX.
    static constexpr bool is_valid(usize size, usize align) {
        if (align == 0 || (align & (align - 1)) != 0) return false;
        return size <= static_cast<usize>(INT64_MAX) - (align - 1);
    }
    static constexpr Option<Layout> from_size_align(usize size, usize align) {
        if (!is_valid(size, align)) return None;
        return Layout{size, align};
    }
    bool operator==(const Layout&) const = default;
};

// Display texts of the two error markers.
inline constexpr Str LAYOUT_ERROR_TEXT = "invalid parameters to Layout::from_size_align";
inline constexpr Str ALLOC_ERROR_TEXT = "memory allocation failed";

struct LayoutError {};
struct AllocError {};

}  // namespace zel::alloc
