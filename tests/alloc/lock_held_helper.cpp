// Reports an allocation failure while this very thread holds the backtrace
// lock, as happens when an allocation fails during a panic report. The
// library's allocation and backtrace code is compiled into this program
// (those functions are hidden inside libzel.so), so the lock it takes is the
// one the failure report uses. Waiting on its own lock would hang: an alarm
// turns that into a failure.
#include <unistd.h>

#include "zel/system/alloc.hpp"
#include "zel/system/backtrace/backtrace.hpp"

int main() {
    ::alarm(20);
    zel::sys::backtrace::BacktraceLock held = zel::sys::backtrace::lock();
    zel::alloc::default_alloc_error_hook(zel::alloc::Layout{77, 1});
    const char done[] = "hook returned\n";
    (void)!::write(2, done, sizeof done - 1);
    return 0;
}
