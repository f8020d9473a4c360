// The source location of a panic site. The compiler emits one constant
// record per site and passes its address.
#pragma once

#include "zel/base/core/slice.hpp"

namespace zel::panic {

struct Location {
    Str file;
    u32 line;
    u32 col;
};
static_assert(sizeof(Location) == 24);

}  // namespace zel::panic
