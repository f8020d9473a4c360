// The non-poisoning locks: the raw words and the value, no flag. The
// library's own internal locks (the panic hook among them) use these.
#pragma once

#include <utility>

#include "zel/base/core/option.hpp"
#include "zel/base/fmt/fmt.hpp"

namespace zel::sync::nonpoison {

// The error of try_lock: somebody else holds the lock.
struct WouldBlock {};

// The non-poisoning policy of the shared lock implementation (sync/locks/):
// a lock step answers the guard itself, and the flag and the guard's
// record are empty, so they take no room.
struct Policy {
    static constexpr bool POISONS = false;
    struct Guard {};
    struct Flag {
        Guard guard() const { return Guard{}; }
        void done(const Guard&) {}
    };
    template <typename G> using LockResult = G;
    template <typename G> using TryLockResult = Result<G, WouldBlock>;

    template <typename G> static G lock_result(const Flag&, G&& guard) { return std::move(guard); }
    template <typename G> static TryLockResult<G> would_block() { return TryLockResult<G>::err(WouldBlock{}); }
    template <typename G> static TryLockResult<G> try_lock_result(const Flag&, G&& guard) {
        return TryLockResult<G>::ok(std::move(guard));
    }
    template <typename T> static T& get_mut(const Flag&, T* value) { return *value; }
};

// "WouldBlock"
ZEL_API fmt::Result debug_would_block(const WouldBlock* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync9nonpoison78_$LT$impl$u20$zel..fmt..Debug$u20$for$u20$zel..sync..nonpoison..WouldBlock$GT$3fmtE");
// "try_lock failed because the operation would block", padded
ZEL_API fmt::Result display_would_block(const WouldBlock* v, fmt::Formatter* f) ZEL_LINK(
    "_ZN3zel4sync9nonpoison80_$LT$impl$u20$zel..fmt..Display$u20$for$u20$zel..sync..nonpoison..WouldBlock$GT$3fmtE");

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
