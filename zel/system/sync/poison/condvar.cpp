/*
 * Prints the condition variable as a name alone, without reading its changing counter.
 */
#include "zel/system/sync/poison/condvar.hpp"

#include "zel/base/fmt/builders.hpp"

namespace zel::sync::poison::condvar {

fmt::Result debug_condvar(const Condvar*, fmt::Formatter* f) {
    return f->debug_struct("Condvar").finish_non_exhaustive();
}

}  // namespace zel::sync::poison::condvar
