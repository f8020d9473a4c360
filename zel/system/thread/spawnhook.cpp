/*
 * Carries spawn hooks from a parent thread to its child through a thread-local slot. On the
 * parent, run_spawn_hooks takes a reference to the slot's list and collects one callable from each
 * hook; on the child, inherit_and_run moves that reference into its own slot and then runs the
 * callables. Both register the slot's destructor on first use, and the slot's state tells them
 * when thread exit has already destroyed it.
 */
#include "zel/system/thread/spawnhook.hpp"

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/boxed.hpp"
#include "zel/system/sys/thread_local/destructors.hpp"
#include "zel/system/thread/local.hpp"

namespace zel::thread::spawnhook {

constinit thread_local SpawnHooksSlot SPAWN_HOOKS{{nullptr}, SLOT_INITIAL};

namespace {

void drop_list(void* list) { SpawnHooks::drop(*static_cast<SpawnHooks*>(list)); }

void destroy_slot(void* p) {
    auto* s = static_cast<SpawnHooksSlot*>(p);
    // Set before the list is dropped, so a hook whose destructor spawns a thread finds the slot
    // destroyed and passes on no hooks.
    s->state = SLOT_DESTROYED;
    SpawnHooks list = s->hooks;
    s->hooks.first = nullptr;
    sys::thread_local_::abort_on_dtor_unwind::DtorUnwindGuard::drop(&drop_list, &list);
}

void make_alive(SpawnHooksSlot* s) {
    if (s->state == SLOT_INITIAL) {
        sys::thread_local_::destructors::linux_like::register_(s, &destroy_slot);
        s->state = SLOT_ALIVE;
    }
}

}  // namespace

void SpawnHooks::drop(SpawnHooks hooks) {
    SpawnHookNode* n = hooks.first;
    // Each node owns its successor; releasing them one by one keeps a long
    // list from recursing.
    while (n != nullptr && n->strong.fetch_sub(1, std::memory_order_release) == 1) {
        (void)n->strong.load(std::memory_order_acquire);  // a fence that sanitizers see
        // Copied out first, since the node may be freed before its hook is dropped.
        HookFn hook = n->hook;
        SpawnHookNode* next = n->next;
        if (n->weak.fetch_sub(1, std::memory_order_release) == 1) {
            (void)n->weak.load(std::memory_order_acquire);
            alloc::dealloc(n, alloc::Layout{sizeof(SpawnHookNode), alignof(SpawnHookNode)});
        }
        boxed::drop_raw(hook);
        n = next;
    }
}

ChildSpawnHooks run_spawn_hooks(const Thread* thread) {
    SpawnHooksSlot* s = &SPAWN_HOOKS;
    if (s->state == SLOT_DESTROYED) return ChildSpawnHooks(SpawnHooks{nullptr}, {});
    make_alive(s);
    SpawnHookNode* first = s->hooks.first;
    // The child's reference. One on the first node keeps the whole list, as each node owns the
    // next; child's destructor returns it if a hook panics.
    if (first != nullptr) first->strong.fetch_add(1, std::memory_order_relaxed);
    ChildSpawnHooks child(SpawnHooks{first}, {});
    for (SpawnHookNode* n = first; n != nullptr; n = n->next)
        child.to_run.push(n->hook.vtable->call(n->hook.data, thread));
    return child;
}

void ChildSpawnHooks::inherit_and_run(ChildSpawnHooks* hooks) {
    SpawnHooksSlot* s = &SPAWN_HOOKS;
    if (s->state == SLOT_DESTROYED) local::panic_access_error(ZEL_HERE());
    make_alive(s);
    SpawnHooks old = s->hooks;
    // The reference moves into the slot, so the source is nulled to keep its destructor from
    // releasing it again.
    s->hooks = hooks->hooks;
    hooks->hooks.first = nullptr;
    SpawnHooks::drop(old);
    // Callables not yet run are dropped and the storage freed, also when
    // one of them panics; the ones that ran freed themselves.
    struct Pending {
        vec::Vec<BoxFnOnce> v;
        // Moved on before each call: if the second of three callables panics, next is already 2
        // and only the third is dropped here.
        usize next = 0;
        ~Pending() {
            for (usize i = next; i < v.len(); ++i) boxed::drop_raw(v.as_slice()[i]);
            v.set_len(0);
        }
    } pending{std::move(hooks->to_run)};
    while (pending.next < pending.v.len()) lifecycle::call_once_and_free(pending.v.as_slice()[pending.next++]);
}

}  // namespace zel::thread::spawnhook
