// The source location of a panic site. The compiler emits one constant
// record per site and passes its address.
#pragma once

#include <compare>
#include <source_location>

#include "zel/base/core/slice.hpp"
#include "zel/base/fmt/debug_value.hpp"
#include "zel/base/fmt/traits.hpp"

namespace zel::panic {

struct Location {
    Str file;
    u32 line;
    u32 col;

    // The caller's place, as a C++ default argument captures it.
    static constexpr Location from(const std::source_location& at) {
        const char* file = at.file_name();
        usize n = 0;
        while (file[n] != 0) ++n;
        return Location{Str(file, n), at.line(), at.column()};
    }

    // By the file's bytes (a prefix first), then line, then column.
    constexpr std::strong_ordering operator<=>(const Location& o) const {
        usize n = file.len < o.file.len ? file.len : o.file.len;
        for (usize i = 0; i < n; ++i) {
            u8 a = static_cast<u8>(file.chars[i]), b = static_cast<u8>(o.file.chars[i]);
            if (a != b) return a <=> b;
        }
        if (file.len != o.file.len) return file.len <=> o.file.len;
        if (line != o.line) return line <=> o.line;
        return col <=> o.col;
    }
    constexpr bool operator==(const Location& o) const { return (*this <=> o) == 0; }
};
static_assert(sizeof(Location) == 24);

// file:line:col, written straight out: width and fill do not apply.
ZEL_API fmt::Result display_location(const Location* l, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5panic68_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..panic..Location$GT$3fmtE");
// Location { file: "…", line: …, column: … }
ZEL_API fmt::Result debug_location(const Location* l, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel5panic66_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..panic..Location$GT$3fmtE");

}  // namespace zel::panic

namespace zel::fmt {
template <> struct Display<panic::Location> {
    static constexpr auto fn = &panic::display_location;
};
template <> struct Debug<panic::Location> {
    static constexpr auto fn = &panic::debug_location;
};
}  // namespace zel::fmt
