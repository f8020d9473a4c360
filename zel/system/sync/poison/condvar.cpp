#include "zel/system/sync/poison/condvar.hpp"

#include "zel/base/fmt/builders.hpp"

namespace zel::sync::poison::condvar {

fmt::Result condvar_debug(const Condvar*, fmt::Formatter* f) {
    return fmt::debug_struct(f, "Condvar").finish_non_exhaustive();
}

}  // namespace zel::sync::poison::condvar
