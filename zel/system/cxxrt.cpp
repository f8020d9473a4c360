// The few C++ support symbols the compiler emits calls to, provided here
// privately because the library links no C++ runtime. None is exported:
// a C++ program that loads the library keeps its own.
#include <atomic>
#include <new>

#include "zel/base/panicking.hpp"
#include "zel/system/alloc.hpp"
#include "zel/system/sys/sync/futex/unix.hpp"

using zel::usize;

namespace {
void* cxx_new(usize size, usize align) {
    if (size == 0) size = 1;
    __ovelc::__ovel_no_alloc_shim_is_unstable_v2();
    void* p = __ovelc::__ovel_alloc(size, align);
    if (p == nullptr) zel::alloc::handle_alloc_error(zel::alloc::Layout{size, align});
    return p;
}
constexpr usize DEFAULT_ALIGN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
}  // namespace

void* operator new(usize n) { return cxx_new(n, DEFAULT_ALIGN); }
void* operator new[](usize n) { return cxx_new(n, DEFAULT_ALIGN); }
void* operator new(usize n, std::align_val_t a) { return cxx_new(n, static_cast<usize>(a)); }
void* operator new[](usize n, std::align_val_t a) { return cxx_new(n, static_cast<usize>(a)); }
void operator delete(void* p) noexcept { __ovelc::__ovel_dealloc(p, 0, DEFAULT_ALIGN); }
void operator delete[](void* p) noexcept { __ovelc::__ovel_dealloc(p, 0, DEFAULT_ALIGN); }
void operator delete(void* p, usize n) noexcept { __ovelc::__ovel_dealloc(p, n, DEFAULT_ALIGN); }
void operator delete[](void* p, usize n) noexcept { __ovelc::__ovel_dealloc(p, n, DEFAULT_ALIGN); }
void operator delete(void* p, std::align_val_t a) noexcept { __ovelc::__ovel_dealloc(p, 0, static_cast<usize>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { __ovelc::__ovel_dealloc(p, 0, static_cast<usize>(a)); }
void operator delete(void* p, usize n, std::align_val_t a) noexcept {
    __ovelc::__ovel_dealloc(p, n, static_cast<usize>(a));
}
void operator delete[](void* p, usize n, std::align_val_t a) noexcept {
    __ovelc::__ovel_dealloc(p, n, static_cast<usize>(a));
}

extern "C" {

void __cxa_pure_virtual() { zel::panicking::panic_nounwind("pure virtual function called"); }

// Guards of function-local statics. Byte 0 of the 64-bit guard says "done"
// (the compiler's inline check reads it); the word at byte 4 is our futex:
// 0 idle, 1 being initialised, 2 being initialised with waiters.
static std::atomic<zel::u32>* guard_word(zel::u64* g) {
    return reinterpret_cast<std::atomic<zel::u32>*>(reinterpret_cast<char*>(g) + 4);
}

int __cxa_guard_acquire(zel::u64* g) {
    auto* done = reinterpret_cast<std::atomic<zel::u8>*>(g);
    auto* w = guard_word(g);
    for (;;) {
        if (done->load(std::memory_order_acquire) != 0) return 0;
        zel::u32 s = 0;
        if (w->compare_exchange_strong(s, 1, std::memory_order_acquire)) return 1;
        if (s == 1 && !w->compare_exchange_strong(s, 2, std::memory_order_relaxed) && s != 2) continue;
        zel::sys::sync::futex::unix_::futex_wait(w, 2, zel::None);
    }
}

static void guard_finish(zel::u64* g, bool done) {
    if (done) reinterpret_cast<std::atomic<zel::u8>*>(g)->store(1, std::memory_order_release);
    auto* w = guard_word(g);
    if (w->exchange(0, std::memory_order_release) == 2) zel::sys::sync::futex::unix_::futex_wake_all(w);
}

void __cxa_guard_release(zel::u64* g) { guard_finish(g, true); }
void __cxa_guard_abort(zel::u64* g) { guard_finish(g, false); }

}  // extern "C"
