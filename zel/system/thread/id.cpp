#include "zel/system/thread/id.hpp"

#include <atomic>

#include "zel/base/panicking.hpp"

namespace zel::thread {

namespace current::id {
constinit thread_local u64 ID = 0;
}  // namespace current::id

namespace id {

// The last id handed out; the first id is 1.
constinit std::atomic<u64> THREAD_ID_COUNTER{0};

void ThreadId::exhausted() { panicking::panic("failed to generate unique thread ID: bitspace exhausted", ZEL_HERE()); }

ThreadId ThreadId::new_() {
    u64 last = THREAD_ID_COUNTER.load(std::memory_order_relaxed);
    for (;;) {
        if (last == UINT64_MAX) exhausted();
        if (THREAD_ID_COUNTER.compare_exchange_weak(last, last + 1, std::memory_order_relaxed))
            return ThreadId{last + 1};
    }
}

}  // namespace id
}  // namespace zel::thread
