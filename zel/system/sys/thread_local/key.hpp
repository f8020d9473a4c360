// Lazily created pthread keys. The global word holds 0 until the key
// exists, so key number 0 is never stored in it.
#pragma once

#include <pthread.h>

#include <atomic>

#include "zel/base/core/types.hpp"

namespace zel::sys::thread_local_::key {

namespace unix_ {
// The runtime abort "Unexpected TLS failure".
[[noreturn]] void fail() ZEL_LINK("_ZN3zel3sys12thread_local3key4unix4failE");
}  // namespace unix_

namespace racy {
struct LazyKey {
    std::atomic<usize> key{0};
    void (*dtor)(void*);

    pthread_key_t force() {
        usize k = key.load(std::memory_order_acquire);
        if (ZEL_LIKELY(k != 0)) return static_cast<pthread_key_t>(k);
        return lazy_init();
    }
    // Creates a key (a second one when the first is number 0) and installs
    // it unless another thread was first; the loser deletes its own.
    pthread_key_t lazy_init() ZEL_LINK("_ZN3zel3sys12thread_local3key4racy7LazyKey9lazy_initE");
};
}  // namespace racy

}  // namespace zel::sys::thread_local_::key
