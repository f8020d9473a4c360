/*
 * Turns the error into its message through pad; any value other than IndexOutOfBounds gets the
 * overlap text.
 */
#include "zel/base/slice/get_disjoint_mut.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::slice {

fmt::Result display_get_disjoint_mut_error(const GetDisjointMutError* e, fmt::Formatter* f) {
    return f->pad(*e == GetDisjointMutError::IndexOutOfBounds ? Str("an index is out of bounds")
                                                              : Str("there were overlapping indices"));
}

}  // namespace zel::slice
