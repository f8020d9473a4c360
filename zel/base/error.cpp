/*
 * Walks an error's chain of sources one step per call, and prints a request without showing its
 * fields.
 */
#include "zel/base/error.hpp"

#include "zel/base/fmt/builders.hpp"

namespace zel::error {

Option<DynError> Source::next() {
    Option<DynError> here = current;
    if (here.is_some()) {
        DynError e = here.value_unchecked();
        // A source of None ends the chain, so later calls return None.
        current = e.vtable->source(e.data);
    }
    return here;
}

fmt::Result debug_request(const Request*, fmt::Formatter* f) {
    return f->debug_struct("Request").finish_non_exhaustive();
}

}  // namespace zel::error
