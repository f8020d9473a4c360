// Thread identities: non-zero, unique for the life of the process, drawn
// from one global counter.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::thread {

namespace id {
struct ThreadId {
    u64 value;
    // Draws a fresh id; a counter at its maximum panics with "failed to
    // generate unique thread ID: bitspace exhausted".
    ZEL_API static ThreadId new_() ZEL_LINK("_ZN3zel6thread2id8ThreadId3newE");
    bool operator==(const ThreadId&) const = default;
    // new_()'s cold path.
    [[noreturn]] ZEL_COLD static void exhausted() ZEL_LINK("_ZN3zel6thread2id8ThreadId3new9exhaustedE");
};
}  // namespace id

namespace current::id {
// This thread's ThreadId, 0 until assigned. A plain TLS word shared with
// program code: constant-initialised, so no TLS wrapper function exists.
ZEL_API extern constinit thread_local u64 ID;
}  // namespace current::id

}  // namespace zel::thread
