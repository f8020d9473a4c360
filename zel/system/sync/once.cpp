/*
 * Prints the one-time initialiser as a bare name with no state read from it, and its run state
 * with the poisoned flag.
 */
#include "zel/system/sync/once.hpp"

#include "zel/base/fmt/builders.hpp"
#include "zel/base/fmt/compile.hpp"

namespace zel::sync::once {

fmt::Result debug_once(const Once*, fmt::Formatter* f) { return f->debug_struct("Once").finish_non_exhaustive(); }

fmt::Result debug_once_state(const OnceState* v, fmt::Formatter* f) {
    bool poisoned = v->is_poisoned();
    return f->debug_struct("OnceState").field("poisoned", fmt::debug_value(poisoned)).finish();
}

}  // namespace zel::sync::once
