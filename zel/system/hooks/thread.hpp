// Upward hooks: the portable steps of a native thread's life, which the
// operating-system half runs at its start and exit.
#pragma once

#include "zel/base/core/types.hpp"

namespace zel::thread::lifecycle {

// The spawning record of a program (handle and start routine); opaque here.
struct ThreadInit;

// Runs on the new thread: installs its handle, names the thread, frees the
// record and runs the start routine. A panic out of it ends the process
// ("panic in a function that cannot unwind"); a forced unwind goes on.
void start_thread(ThreadInit* init);
// Drops a record whose thread never started.
void drop_init(ThreadInit* init);

}  // namespace zel::thread::lifecycle

namespace zel::thread::current {
// Thread exit, after every other thread-local destructor: releases the
// handle and marks the slot destroyed.
void release_at_exit() ZEL_LINK("_ZN3zel6thread7current15release_at_exitE");
}  // namespace zel::thread::current
