/*
 * Ends an infallible growth that failed, by the error's kind; the layout is read only once
 * overflow is ruled out.
 */
#include "zel/alloc_layer/raw_vec.hpp"

#include "zel/base/panicking.hpp"

namespace zel::raw_vec {

void capacity_overflow() { panicking::panic("capacity overflow", ZEL_HERE()); }

void handle_error(collections::TryReserveError error) {
    if (error.kind == collections::TryReserveError::Kind::CapacityOverflow) capacity_overflow();
    alloc::handle_alloc_error(error.layout);
}

}  // namespace zel::raw_vec
