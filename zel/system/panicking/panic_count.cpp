#include "zel/system/panicking/panic_count.hpp"

namespace zel::panicking::panic_count {

// Panics do not unwind yet, so no thread is ever seen panicking. The panic
// counts fill this in: the global count (without its always-abort bit),
// then the thread's own count.
bool is_panicking() { return false; }

}  // namespace zel::panicking::panic_count
