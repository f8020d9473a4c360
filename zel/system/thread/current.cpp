/*
 * Keeps the calling thread's handle in one thread-local word, CURRENT: values up to DESTROYED are
 * states, larger ones a raw Thread pointer that owns a reference. set_current installs a given
 * handle, while current_or_unnamed creates one on demand through init_current. Both paths enable
 * the guard key, whose destructor calls release_at_exit.
 */
#include "zel/system/thread/current.hpp"

#include "zel/base/panicking.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/thread_local/destructors.hpp"

namespace zel::thread::current {

constinit thread_local usize CURRENT = NONE;

u64 id_or_new() {
    u64 id = current::id::ID;
    if (id == 0) {
        id = zel::thread::id::ThreadId::new_().value;
        current::id::ID = id;
    }
    return id;
}

RawThread init_current(usize slot, const panic::Location* caller) {
    if (slot == BUSY)
        rt::rtabort("init_current() was re-entrant, which indicates a bug in the Ovel threading implementation");
    if (slot == DESTROYED)
        panicking::panic(
            "use of zel::thread::current() is not possible after the thread's local data has been destroyed", caller);
    // A nested call while the handle is being built finds BUSY and aborts instead of recursing.
    CURRENT = BUSY;
    Thread t = Thread::new_current(zel::thread::id::ThreadId{id_or_new()});
    sys::thread_local_::guard::key::enable();
    // The copy's reference moves into CURRENT, while t goes to the caller.
    Thread slot_ref = t;
    CURRENT = reinterpret_cast<usize>(slot_ref.into_raw());
    return t;
}

RawThread current_or_unnamed() {
    usize v = CURRENT;
    if (v > DESTROYED) return Thread::clone_from_raw(reinterpret_cast<const thread::Inner*>(v));
    // This late handle is not stored, so each call builds another, with the same id.
    if (v == DESTROYED) return Thread::new_current(zel::thread::id::ThreadId{id_or_new()});
    return init_current(v, ZEL_HERE());
}

void set_current(Thread t) {
    u64 id = current::id::ID;
    if (CURRENT != NONE || (id != 0 && id != t.id().value))
        rt::rtabort("current thread handle already set during thread spawn");
    if (id == 0) current::id::ID = t.id().value;
    sys::thread_local_::guard::key::enable();
    CURRENT = reinterpret_cast<usize>(t.into_raw());
}

void release_at_exit() {
    usize v = CURRENT;
    if (v <= DESTROYED) return;
    // Set before the handle drops, so code run by the drop cannot reach the old pointer.
    CURRENT = DESTROYED;
    Thread dropped = Thread::from_raw(reinterpret_cast<thread::Inner*>(v));
}

Str name_for_report() {
    usize v = CURRENT;
    if (v > DESTROYED) {
        const thread::Inner* in = reinterpret_cast<const thread::Inner*>(v);
        if (in->name.ptr != nullptr) return in->name.as_str();
    }
    u64 id = current::id::ID;
    if (id != 0 && id == rt::MAIN_THREAD_ID.load(std::memory_order_relaxed)) return "main";
    return "<unnamed>";
}

}  // namespace zel::thread::current
