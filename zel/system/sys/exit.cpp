#include "zel/system/sys/exit.hpp"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

#include "zel/base/panicking.hpp"
#include "zel/system/sys/os/unix.hpp"

namespace zel::sys::exit {

// The thread that passed the exit guard, by the address of its errno
// variable (distinct for every live thread); 0 while nobody exits.
constinit std::atomic<usize> EXITING_THREAD{0};

void unique_thread_exit() {
    usize self = reinterpret_cast<usize>(os::unix_::errno_location());
    usize expected = 0;
    if (EXITING_THREAD.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    if (expected == self) panicking::panic_nounwind("zel::process::exit called re-entrantly");
    // Another thread is already exiting: wait here until the process ends.
    for (;;) ::pause();
}

void exit(i32 code) {
    unique_thread_exit();
    ::exit(code);
}

}  // namespace zel::sys::exit
