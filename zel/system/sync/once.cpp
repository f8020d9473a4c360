#include "zel/system/sync/once.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::sync::once {

fmt::Result once_debug(const Once*, fmt::Formatter* f) { return fmt::debug_struct(f, "Once").finish_non_exhaustive(); }

fmt::Result once_state_debug(const OnceState* v, fmt::Formatter* f) {
    bool poisoned = v->is_poisoned();
    return fmt::debug_struct(f, "OnceState").field("poisoned", fmt::debug_value(poisoned)).finish();
}

}  // namespace zel::sync::once
