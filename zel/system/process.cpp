#include "zel/system/process.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "zel/base/panicking.hpp"
#include "zel/system/rt.hpp"

namespace zel::process {

void exit(i32 code) {
    rt::cleanup();
    sys::exit::exit(code);
}

void abort() { sys::pal::unix_::abort_internal(); }

}  // namespace zel::process

void __ovelc::__ovel_abort() { zel::process::abort(); }

namespace zel::sys::pal::unix_ {
void abort_internal() { ::abort(); }
}  // namespace zel::sys::pal::unix

namespace zel::sys::exit {

// The thread that passed the exit guard, by the address of its errno
// variable (distinct for every live thread); 0 while nobody exits.
constinit std::atomic<usize> EXITING_THREAD{0};

void unique_thread_exit() {
    usize self = reinterpret_cast<usize>(__errno_location());
    usize expected = 0;
    if (EXITING_THREAD.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                               std::memory_order_relaxed))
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
