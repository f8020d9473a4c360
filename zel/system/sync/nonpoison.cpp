/*
 * Formats the error of a try_lock that found the lock taken.
 */
#include "zel/system/sync/nonpoison.hpp"

namespace zel::sync::nonpoison {

// Goes through write_str, not through pad as below.
fmt::Result debug_would_block(const WouldBlock*, fmt::Formatter* f) { return f->write_str("WouldBlock"); }

fmt::Result display_would_block(const WouldBlock*, fmt::Formatter* f) {
    return f->pad("try_lock failed because the operation would block");
}

}  // namespace zel::sync::nonpoison
