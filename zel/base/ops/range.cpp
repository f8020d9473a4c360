/*
 * Writes the Debug text of the unbounded range, two dots.
 */
#include "zel/base/ops/range.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::ops::range {

fmt::Result debug_range_full(const RangeFull*, fmt::Formatter* f) { return f->write_str(".."); }

}  // namespace zel::ops::range
