/*
 * Gives each variance marker its Debug text, a fixed type name. The markers hold no state, so the
 * value pointer is left unnamed, and the formatter's result is returned unchanged.
 */
#include "zel/base/marker/variance.hpp"

#include "zel/base/fmt/fmt.hpp"

namespace zel::marker::variance {

fmt::Result debug_phantom_covariant_lifetime(const PhantomCovariantLifetime*, fmt::Formatter* f) {
    return f->write_str("PhantomCovariantLifetime");
}
fmt::Result debug_phantom_contravariant_lifetime(const PhantomContravariantLifetime*, fmt::Formatter* f) {
    return f->write_str("PhantomContravariantLifetime");
}
fmt::Result debug_phantom_invariant_lifetime(const PhantomInvariantLifetime*, fmt::Formatter* f) {
    return f->write_str("PhantomInvariantLifetime");
}

}  // namespace zel::marker::variance
