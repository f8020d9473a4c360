// Spawn-hook lists built by hand, as a program's generic code builds them:
// boxed hooks, boxed call-once callables and list nodes on the library's
// heap.
#pragma once

#include <new>
#include <utility>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/system/thread/spawnhook.hpp"

namespace hooks {

namespace th = zel::thread;

// A C++ callable on the heap as a boxed call-once callable.
template <typename F> th::lifecycle::BoxFnOnce box_once(F f) {
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(F), alignof(F)});
    return th::lifecycle::BoxFnOnce{new (mem) F(std::move(f)), &zel::FnTableOf<F, void>::table};
}

// A hook: called with the new thread's handle, returns a boxed callable.
template <typename H> th::spawnhook::HookFn box_hook(H h) {
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(H), alignof(H)});
    return th::spawnhook::HookFn{new (mem) H(std::move(h)),
                                 &zel::FnTableOf<H, th::lifecycle::BoxFnOnce, const th::Thread*>::table};
}

// A list node holding one strong reference to next.
inline th::spawnhook::SpawnHookNode* node(th::spawnhook::HookFn hook, th::spawnhook::SpawnHookNode* next) {
    using N = th::spawnhook::SpawnHookNode;
    void* mem = zel::alloc::alloc_or_die(zel::alloc::Layout{sizeof(N), alignof(N)});
    return new (mem) N{{1}, {1}, hook, next};
}

}  // namespace hooks
