// Ranges: the unbounded one and a half-open start..end.
#pragma once

#include "zel/base/fmt/debug_value.hpp"

namespace zel::ops::range {

struct RangeFull {};

template <typename T> struct Range {
    T start;
    T end;
};

// ".."
ZEL_API fmt::Result debug_range_full(const RangeFull* r, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel3ops5range72_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..ops..range..RangeFull$GT$3fmtE");

}  // namespace zel::ops::range

namespace zel::fmt {
template <> struct Debug<ops::range::RangeFull> {
    static constexpr auto fn = &ops::range::debug_range_full;
};
// start..end, each bound in its Debug form under the outer options.
// (A template over the formatter, so it need not be complete here.)
template <typename T>
    requires compile::Implements<Debug, T>
struct Debug<ops::range::Range<T>> {
    template <typename F = Formatter> static Result fmt(const ops::range::Range<T>& r, F& f) {
        if (is_err(compile::call<Debug, T>(&r.start, &f))) return ERR;
        if (is_err(f.write_str(".."))) return ERR;
        return compile::call<Debug, T>(&r.end, &f);
    }
};
}  // namespace zel::fmt
