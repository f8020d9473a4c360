#include "zel/system/sync/nonpoison.hpp"

namespace zel::sync::nonpoison {

fmt::Result would_block_debug(const WouldBlock*, fmt::Formatter* f) { return f->write_str("WouldBlock"); }

fmt::Result would_block_display(const WouldBlock*, fmt::Formatter* f) {
    return f->pad("try_lock failed because the operation would block");
}

}  // namespace zel::sync::nonpoison
