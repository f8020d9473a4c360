// Spawn hooks: a shared, reference-counted list in a thread-local slot.
// Spawning runs every hook of the parent's list with the new thread's handle
// and hands the child the list (by reference) and the callables the hooks
// returned. Programs add hooks; the library only walks and drops lists, so
// the node layout is fixed.
#pragma once

#include <atomic>

#include "zel/alloc_layer/vec/vec.hpp"
#include "zel/system/thread/lifecycle.hpp"

namespace zel::thread::spawnhook {

using lifecycle::BoxFnOnce;
// The hook: called with the new thread's handle, returns a callable that
// the new thread runs first.
using HookFn = DynFn<BoxFnOnce, const Thread*>;

struct SpawnHookNode {
    std::atomic<usize> strong;
    std::atomic<usize> weak;
    HookFn hook;
    SpawnHookNode* next;  // one strong reference, or null
};
static_assert(sizeof(SpawnHookNode) == 40);

// One reference to the first node of a list (or null).
struct SpawnHooks {
    SpawnHookNode* first;

    // Releases one reference to a list, freeing nodes iteratively.
    ZEL_API static void drop(SpawnHooks hooks) ZEL_LINK("_ZN3zel6thread9spawnhook10SpawnHooks4dropE");
};

// The slot: the list, then the state byte (1 destructor not registered yet,
// 0 alive, 2 destroyed).
struct SpawnHooksSlot {
    SpawnHooks hooks;
    u8 state;
};
static_assert(sizeof(SpawnHooksSlot) == 16);
inline constexpr u8 SLOT_ALIVE = 0, SLOT_INITIAL = 1, SLOT_DESTROYED = 2;
ZEL_API extern constinit thread_local SpawnHooksSlot SPAWN_HOOKS;

struct ChildSpawnHooks {
    SpawnHooks hooks;
    vec::Vec<BoxFnOnce> to_run;

    ChildSpawnHooks(SpawnHooks h, vec::Vec<BoxFnOnce> v) : hooks(h), to_run(std::move(v)) {}
    ChildSpawnHooks(ChildSpawnHooks&& o) : hooks(o.hooks), to_run(std::move(o.to_run)) { o.hooks.first = nullptr; }
    ChildSpawnHooks(const ChildSpawnHooks&) = delete;
    // First thing on the new thread; consumes the value.
    ZEL_API static void inherit_and_run(ChildSpawnHooks* hooks)
        ZEL_LINK("_ZN3zel6thread9spawnhook15ChildSpawnHooks15inherit_and_runE");
    // A value that never reached its thread (the spawn failed): the list
    // reference and the callables go without running.
    ~ChildSpawnHooks() {
        SpawnHooks::drop(hooks);
        for (usize i = 0; i < to_run.len(); ++i) boxed::drop_raw(to_run.as_slice()[i]);
        to_run.set_len(0);
    }
};

// On the spawning thread.
ZEL_API ChildSpawnHooks run_spawn_hooks(const Thread* thread) ZEL_LINK("_ZN3zel6thread9spawnhook15run_spawn_hooksE");
}  // namespace zel::thread::spawnhook
