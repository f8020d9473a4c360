#include "zel/base/panic/any.hpp"

#include "zel/base/fmt/compile.hpp"

namespace zel::any {

// The outer options do not reach the digits: always "0x" and 32 of them.
fmt::Result debug_type_id(const TypeId* id, fmt::Formatter* f) {
    u128 v = (static_cast<u128>(id->hi) << 64) | id->lo;
    return fmt::write_to<"TypeId({:#034x})">(f->buf, v);
}

}  // namespace zel::any
