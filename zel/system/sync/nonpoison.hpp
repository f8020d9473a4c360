// The non-poisoning locks: the raw words and the value, no flag. The
// library's own internal locks (the panic hook among them) use these.
#pragma once

#include "zel/base/fmt/fmt.hpp"

namespace zel::sync::nonpoison {

// The error of try_lock: somebody else holds the lock.
struct WouldBlock {};

// "WouldBlock"
ZEL_API fmt::Result debug_would_block(const WouldBlock* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync9nonpoison78_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..nonpoison..WouldBlock$GT$3fmtE");
// "try_lock failed because the operation would block", padded
ZEL_API fmt::Result display_would_block(const WouldBlock* v, fmt::Formatter* f)
    ZEL_LINK("_ZN3zel4sync9nonpoison80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sync..nonpoison..WouldBlock$GT$3fmtE");

}  // namespace zel::sync::nonpoison

namespace zel::fmt {
template <typename T> struct Debug;
template <typename T> struct Display;
template <> struct Debug<sync::nonpoison::WouldBlock> {
    static constexpr auto fn = &sync::nonpoison::debug_would_block;
};
template <> struct Display<sync::nonpoison::WouldBlock> {
    static constexpr auto fn = &sync::nonpoison::display_would_block;
};
}  // namespace zel::fmt
