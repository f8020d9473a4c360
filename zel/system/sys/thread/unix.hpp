// Native threads: POSIX threads of the C library, started through
// thread_start, which installs the handle and runs the start routine.
#pragma once

#include <pthread.h>

#include <atomic>

#include "zel/base/io/error.hpp"
#include "zel/base/io/traits.hpp"
#include "zel/system/hooks/thread.hpp"

namespace zel::sys::thread::unix_ {

// The C library's minimum stack on AArch64, used when
// __pthread_get_minstack cannot be found.
inline constexpr usize DEFAULT_MIN_STACK_SIZE = 0x20000;

// 1 not looked up yet, 0 absent, else the address of __pthread_get_minstack.
ZEL_API extern constinit std::atomic<usize> MIN_STACK_LOOKUP ZEL_LINK("_ZN3zel3sys6thread4unix16MIN_STACK_LOOKUPE");

class Thread {
public:
    // The raw form in exported signatures: the thread's id, which the
    // holder joins or detaches.
    using Raw = pthread_t;
    pthread_t into_raw() { return into_id(); }

    // Starts a thread with at least stack bytes of stack running init. On
    // failure init is dropped without running. (The raw result spelt out:
    // the class is not complete here.)
    ZEL_API static zel::Result<Raw, zel::io::RawError> new_(usize stack, zel::thread::lifecycle::ThreadInit* init)
        ZEL_LINK("_ZN3zel3sys6thread4unix6Thread3newE");
    // Waits for the thread (given as its raw form: Thread::into_raw); a
    // failure panics with "failed to join thread: ".
    ZEL_API static void join(Raw t) ZEL_LINK("_ZN3zel3sys6thread4unix6Thread4joinE");

    Thread(Thread&& o) : id_(o.id_), live_(o.live_) { o.live_ = false; }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Dropping a thread that was not joined detaches it.
    ~Thread() {
        if (live_) (void)pthread_detach(id_);
    }
    // A thread started elsewhere, joined or detached by this value.
    static Thread from_raw(pthread_t id) { return Thread(id); }
    pthread_t id() const { return id_; }
    pthread_t into_id() {
        live_ = false;
        return id_;
    }

private:
    explicit Thread(pthread_t id) : id_(id), live_(true) {}
    // The start routine that new_ gives to pthread_create.
    static void* thread_start(void* init) ZEL_LINK("_ZN3zel3sys6thread4unix6Thread3new12thread_startE");
    pthread_t id_;
    bool live_;
};

// Names the calling thread: the first 15 bytes of name.
void set_name(Str name);

// The smallest stack a new thread is given.
usize min_stack_size(const pthread_attr_t* attr) ZEL_LINK("_ZN3zel3sys6thread4unix14min_stack_sizeE");

}  // namespace zel::sys::thread::unix_
